/*
 * Checks the numbering of rows with a prefix, a padded number and a suffix: which parameters are
 * refused, and the SQL expression built from the others. The expression is also parsed back into
 * its parameters and evaluated for a single row, so the builder and the parser must agree on its
 * form.
 */
#include "compliance/bates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarnu::compliance {
namespace {

TEST(Bates, ParametersAreRefusedInTheirOrder) {
  struct Case {
    std::string prefix;
    std::uint64_t start;
    std::uint32_t digits;
    // The highest row id, if known. The start plus this id is the largest number and must fit the
    // digits: 1 + 9,998 = 9,999 still fits four.
    std::optional<std::uint64_t> max_rid;
    std::optional<std::string> refusal;
  };
  const std::string quote = "The prefix cannot contain a quotation mark or a semicolon.";
  const std::string start = "The starting number must be 1 or more.";
  const std::string digits = "Digits must be between 1 and 20.";
  const std::string cap = "The starting number must be at most 1,000,000,000,000,000.";
  // Several cases break two rules at once to fix which refusal comes first: quote, start, digits,
  // then the cap.
  const std::vector<Case> cases = {
      {"DOC", 1, 6, 499, std::nullopt},
      {"O'Brien", 0, 0, std::nullopt, quote},
      {"A;B", 1, 6, std::nullopt, quote},
      {"DOC", 0, 0, std::nullopt, start},
      {"DOC", 1, 0, std::nullopt, digits},
      {"DOC", 1, 21, std::nullopt, digits},
      {"DOC", 1, 20, std::nullopt, std::nullopt},
      {"DOC", 1'000'000'000'000'001, 0, std::nullopt, digits},
      {"DOC", 1'000'000'000'000'001, 20, std::nullopt, cap},
      {"DOC", 1'000'000'000'000'000, 20, std::nullopt, std::nullopt},
      // 9,999 rows from 1 end at 10,000: four digits would cut it to "1000", the number of row 999.
      {"DOC", 1, 4, 9'999, "Digits must be at least 5 so that every row gets its own number."},
      {"DOC", 1, 4, 9'998, std::nullopt},
      // A row added by the user has an id from 2^50: 1,125,899,906,842,624 + 1 needs 16 digits.
      {"DOC", 1, 15, std::uint64_t{1} << 50, "Digits must be at least 16 so that every row gets its own number."},
      {"", 9, 1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate_bates_params(c.prefix, c.start, c.digits, c.max_rid), c.refusal)
        << c.prefix << " " << c.start << " " << c.digits;
}

TEST(Bates, TheExpressionQuotesItsTextsAndReadsBackItsParameters) {
  EXPECT_EQ(bates_sql("DOC", 1, 6, ""), "concat('DOC', lpad(CAST(__rid + 1 AS VARCHAR), 6, '0'), '')");
  // Digits outside 1 to 20 are clamped here, not refused: 0 becomes 1 and 99 becomes 20.
  EXPECT_EQ(bates_sql("X", 7, 0, "it's"), "concat('X', lpad(CAST(__rid + 7 AS VARCHAR), 1, '0'), 'it''s')");
  EXPECT_EQ(bates_sql("X", 7, 99, ""), "concat('X', lpad(CAST(__rid + 7 AS VARCHAR), 20, '0'), '')");

  // The prefix contains __rid and the suffix imitates SQL, so a plain search and replace would hit
  // the wrong place. Row 12 with start 5 gives 17.
  const std::string odd = bates_sql("__rid-", 5, 3, "') __rid '");
  EXPECT_TRUE(is_bates_expr(odd));
  EXPECT_EQ(bates_params(odd), (BatesParams{"__rid-", 5, 3, "') __rid '"}));
  // The prefix and suffix stay as typed; only the number is the row's.
  EXPECT_EQ(bates_at(odd, 12), "concat('__rid-', lpad('17', 3, '0'), ''') __rid ''')");

  EXPECT_FALSE(is_bates_expr("upper(name)"));
  EXPECT_EQ(bates_params("concat('a', b)"), std::nullopt);
  // The number part alone, without its concat, is not accepted.
  EXPECT_EQ(bates_at("lpad(CAST(__rid + 1 AS VARCHAR), 3, '0')", 0), std::nullopt);
}

}  // namespace
}  // namespace zarnu::compliance
