/*
 * Checks how a column's kind is chosen from its counts and a few sample cells, and which words
 * count as flags. A helper builds the profile from row counts and bit flags, so each table row
 * states just the facts that decide its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insight/col_kind.hpp"

namespace zarnu::insight {
namespace {

// Separate bits, so that they can be joined with |.
enum Flags { none = 0, numeric = 1, whole_numbers = 2, dates = 4 };

engine::Profile profile(std::uint64_t rows, std::uint64_t blanks, std::uint64_t distinct, int flags) {
  engine::Profile p;
  p.count = rows;
  p.blanks = blanks;
  p.distinct = distinct;
  p.all_numeric = flags & numeric;
  // Whole needs the numeric bit as well, so whole_numbers alone has no effect.
  p.all_whole = (flags & numeric) && (flags & whole_numbers);
  p.all_dates = flags & dates;
  // Blanks are not counted as non-numeric: 100 rows with 10 blanks give 90. The subtraction is
  // unsigned, so blanks may not exceed rows.
  p.non_numeric = p.all_numeric ? 0 : rows - blanks;
  return p;
}

TEST(ChecksClassify, SevenRulesInOrder) {
  using S = std::vector<std::string>;
  // Neighbouring rows differ in one input to pin a border. 60 distinct values are text among 1000
  // rows but a category among 5000, so the share matters, not just the count. With 20 blanks in
  // 1020 rows, 990 is measured against the 1000 filled cells. A blank sample rules out a numeric
  // flag, yet is skipped for text.
  const struct {
    const char* what;
    engine::Profile profile;
    S samples;
    ColKind kind;
  } cases[] = {
      {"no rows", profile(0, 0, 0, none), {"x"}, ColKind::empty},
      {"every cell blank", profile(5, 5, 1, numeric | whole_numbers), {"1"}, ColKind::empty},
      {"0/1 with flag samples", profile(100, 0, 2, numeric | whole_numbers), {"0", "1", "1"}, ColKind::flag},
      {"0/1 with a blank sample", profile(100, 1, 2, numeric | whole_numbers), {"0", "1", ""}, ColKind::whole},
      {"two numbers that are not flag words", profile(100, 0, 2, numeric | whole_numbers), {"5", "7"}, ColKind::whole},
      {"two numbers, one with a fraction", profile(100, 0, 2, numeric), {"5", "7.5"}, ColKind::decimal},
      {"numeric, few values, no samples", profile(100, 0, 2, numeric | whole_numbers), {}, ColKind::flag},
      {"numeric, three values", profile(100, 0, 3, numeric | whole_numbers), {"0", "1"}, ColKind::whole},
      {"dates", profile(100, 0, 100, dates), {"2024-01-01"}, ColKind::date},
      {"yes/no text", profile(100, 0, 2, none), {"Yes", " No ", "Yes"}, ColKind::flag},
      {"yes/no text, blank samples skipped", profile(100, 10, 3, none), {"yes", "  ", ""}, ColKind::flag},
      {"only blank samples", profile(100, 10, 3, none), {""}, ColKind::flag},
      {"no samples is not a text flag", profile(100, 0, 2, none), {}, ColKind::category},
      {"four words", profile(100, 0, 4, none), {"Yes", "No", "Maybe", "Later"}, ColKind::category},
      {"19 distinct", profile(19, 0, 19, none), {"a"}, ColKind::category},
      {"990 of 1000 distinct", profile(1000, 0, 990, none), {"a"}, ColKind::unique},
      {"980 of 1000 distinct", profile(1000, 0, 980, none), {"a"}, ColKind::unique},
      {"900 of 1000", profile(1000, 0, 900, none), {"a"}, ColKind::text},
      {"60 of 1000", profile(1000, 0, 60, none), {"a"}, ColKind::text},
      {"40 of 1000", profile(1000, 0, 40, none), {"a"}, ColKind::category},
      {"60 of 5000", profile(5000, 0, 60, none), {"a"}, ColKind::category},
      {"blanks leave the rest to count", profile(1020, 20, 990, none), {"a"}, ColKind::unique},
  };
  // Compared through word() so that a mismatch prints readable kinds.
  for (const auto& c : cases) EXPECT_EQ(word(classify(c.profile, c.samples)), word(c.kind)) << c.what;
}

TEST(ChecksClassify, FlagWordsAreTheFourteenTrimmedAndLowerCased) {
  // Capitals, a leading space and a trailing tab are mixed in to show the folding and trimming.
  for (const char* yes :
       {"y", "N", "t", "F", "0", "1", "no", "ON", "Yes", "off", " true", "FALSE\t", "Active", "inactive"})
    EXPECT_TRUE(is_flag_word(yes)) << yes;
  // "yess" shows that the entire word must match, and " " that trimming down to nothing gives no
  // flag.
  for (const char* no : {"", " ", "2", "yess", "enabled", "-1", "ja"}) EXPECT_FALSE(is_flag_word(no)) << no;
}

}  // namespace
}  // namespace zarnu::insight
