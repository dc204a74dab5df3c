// Totals of one column and the totals row over small tables of number, money and other texts.
#include "engine/totals.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::engine {
namespace {

// Both columns hold text, and the space in the first name means it only works where the code under
// test quotes it.
Connection table(const std::string& values) {
  auto con = memory_db(support::test_env());
  EXPECT_TRUE(con) << (con ? "" : con.error());
  auto made = con->exec("CREATE TABLE t AS SELECT * FROM (VALUES " + values + ") v(\"my col\", other)");
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return std::move(*con);
}

TEST(EngineTotals, CountsFilledAndNumericCellsAndSumsWhatReadsAsANumber) {
  const struct {
    const char* what;
    const char* values;  // the first column's cells; the second is blank
    // Filled cells, numeric cells, sum and average, in that order: the money case has 3 filled, 2
    // that read as numbers, 1200.50 + 300 = 1500.5 and 1500.5 / 2 = 750.25.
    Totals want;
  } cases[] = {
      {"money, a plain number, a word and a blank", "('$1,200.50', ''), ('300', ''), ('abc', ''), ('', '')",
       {3, 2, 1500.5, 750.25}},
      {"a parenthesised amount is negative; commas not in threes are no grouping", "('(25)', ''), ('1,20', ''), ('5', '')",
       {3, 2, -20.0, -10.0}},
      {"NaN and infinities are filled but no numbers, and leave the sum alone",
       "('NaN', ''), ('Inf', ''), ('-Infinity', ''), ('4', ''), (NULL, '')", {4, 1, 4.0, 4.0}},
      {"white space alone is filled", "('  ', ''), ('2', '')", {2, 1, 2.0, 2.0}},
      {"nothing reads: no sum, no average", "('x', ''), (NULL, ''), ('', '')", {1, 0, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto con = table(c.values);
    EXPECT_EQ(column_totals(con, "t", "my col"), c.want) << c.what;
  }
  auto con = table("('1', NULL), ('', '')");
  EXPECT_EQ(column_totals(con, "t", "other"), (Totals{0, 0, std::nullopt, std::nullopt})) << "an all-blank column";
  // The relation is placed in the SQL as it stands, so a subquery with an alias works too; no rows
  // give the same result as all blanks.
  EXPECT_EQ(column_totals(con, "(SELECT * FROM t WHERE false) x", "my col"), (Totals{0, 0, std::nullopt, std::nullopt}));
}

TEST(EngineTotals, TheRowTakesOneWordForEveryColumnInOneStatement) {
  // The first column reads as 10, -4 and 7, with inf left out: the sum is 13 over 3 numbers.
  auto con = table("('$10', 'a'), ('(4)', 'b'), ('7', ''), ('inf', NULL)");
  const std::vector<std::string> cols = {"my col", "other", "my col"};
  // Words other than avg, min and max give the sum here: count answers 13, neither the 3 numbers
  // nor the 4 filled cells, and so do the upper-case SUM and the empty word.
  const struct {
    const char* agg;
    std::optional<double> want;
  } cases[] = {{"sum", 13.0}, {"avg", 13.0 / 3}, {"min", -4.0}, {"max", 10.0}, {"count", 13.0}, {"SUM", 13.0}, {"", 13.0}};
  for (const auto& c : cases) {
    auto row = totals_row(con, "t", cols, c.agg);
    ASSERT_TRUE(row) << row.error().text;
    ASSERT_EQ(row->size(), 3u) << c.agg;
    ASSERT_TRUE((*row)[0]) << c.agg;
    EXPECT_DOUBLE_EQ(*(*row)[0], *c.want) << c.agg;
    EXPECT_EQ((*row)[1], std::nullopt) << c.agg;  // no number in it
    EXPECT_EQ((*row)[2], (*row)[0]) << "a column asked twice";
  }
  // No columns: nothing runs, so even a relation that does not exist answers.
  EXPECT_EQ(totals_row(con, "no_such_table", {}, "sum"), std::vector<std::optional<double>>{});
  // With columns to total the statement does run, so an unknown table is an error, as is an
  // unknown column below.
  EXPECT_FALSE(totals_row(con, "no_such_table", cols, "sum"));
  EXPECT_FALSE(column_totals(con, "t", "gone"));
}

}  // namespace
}  // namespace zarnu::engine
