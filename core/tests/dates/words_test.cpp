/*
 * Compares whole sentences built from counts, so wording, plurals and digit grouping are all fixed
 * here. The verdict picks the sentence, the counts fill it in, and the reading word names the
 * order of day and month where the sentence mentions the chosen one.
 */
#include "dates/words.hpp"

#include <gtest/gtest.h>

namespace zarnu::dates {
namespace {

// Groups are cut from the right: 999 and 100000 get no leading comma, while the largest 64-bit
// value has 20 digits, so it starts with a group of two.
TEST(Commas, GroupsOfThree) {
  const struct {
    std::uint64_t n;
    const char* want;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {1234567, "1,234,567"},
               {100000, "100,000"},
               {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(commas(c.n), c.want);
}

TEST(VerdictWords, EachVerdictWithItsCounts) {
  const struct {
    Verdict verdict;
    // In order: values that can only be day first, only month first, and those that read both
    // ways. {3, 4000, 9} prints 3 and 4,000 and leaves the 9 out.
    SlashCounts counts;
    // The named order follows this word, not the verdict: MonthFirst with "anything" still says
    // day/month/year.
    const char* reading;
    const char* want;
  } cases[] = {
      {Verdict::DayFirst,
       {1, 0, 5},
       "dmy",
       "Reading your column as day/month/year, because 1 value has a first number above 12, which only that reading "
       "allows."},
      {Verdict::DayFirst,
       {1234, 0, 0},
       "dmy",
       "Reading your column as day/month/year, because 1,234 values have a first number above 12, which only that "
       "reading allows."},
      {Verdict::MonthFirst,
       {0, 2, 0},
       "mdy",
       "Reading your column as month/day/year, because 2 values have a second number above 12, which only that "
       "reading allows."},
      {Verdict::MonthFirst,
       {0, 1, 0},
       "anything",
       "Reading your column as day/month/year, because 1 value has a second number above 12, which only that reading "
       "allows."},
      {Verdict::BothWays,
       {3, 4000, 9},
       "dmy",
       "This column is written both ways: 3 values can only be day/month/year and 4,000 can only be month/day/year. "
       "Choose which reading the rest should use."},
      {Verdict::BothWays,
       {1, 1, 0},
       "dmy",
       "This column is written both ways: 1 value can only be day/month/year and 1 can only be month/day/year. "
       "Choose which reading the rest should use."},
      {Verdict::AllAmbiguous,
       {0, 0, 12000},
       "dmy",
       "Nothing in this column says whether 03/04/2026 means 3 April or 4 March. All 12,000 of the slashed dates read "
       "both ways, so choose how they should be read."},
      {Verdict::AllAmbiguous,
       {0, 0, 1},
       "dmy",
       "Nothing in this column says whether 03/04/2026 means 3 April or 4 March. The 1 slashed date reads both ways, "
       "so choose how it should be read."},
      {Verdict::NothingToChoose,
       {0, 0, 0},
       "mdy",
       "Every date in this column reads only one way, so there is nothing to choose."},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict_words(c.verdict, c.counts, c.reading), c.want);
}

TEST(UnreadableWords, CountsAndPlurals) {
  const struct {
    // The two numbers steer different words. For 1 of 5, the total makes it "cells" while the
    // single unreadable one gives "a date" and "That cell". A total of zero has its own sentence,
    // since "All 0 cells" would mislead.
    std::uint64_t unreadable, total;
    const char* want;
  } cases[] = {
      {0, 0, "This column has nothing in it."},
      {2, 1500, "2 of 1,500 cells cannot be read as dates. Those cells are left exactly as they are."},
      {1, 5, "1 of 5 cells cannot be read as a date. That cell is left exactly as it is."},
      {1, 1, "1 of 1 cell cannot be read as a date. That cell is left exactly as it is."},
      {0, 2500, "All 2,500 cells read as dates."},
      {0, 1, "The 1 cell reads as a date."},
  };
  for (const auto& c : cases) EXPECT_EQ(unreadable_words(c.unreadable, c.total), c.want);
}

}  // namespace
}  // namespace zarnu::dates
