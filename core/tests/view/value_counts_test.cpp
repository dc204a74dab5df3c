/*
 * Tests grouping by a column with a row count and an optional aggregate over a second column. The
 * first test fixes the SQL that an aggregate word turns into, the second runs the grouping on a
 * small table. That second test checks how blank keys are merged, how groups are ordered and how a
 * limit applies.
 */
#include "view/value_counts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/agg.hpp"
#include "engine/money.hpp"
#include "support.hpp"

namespace zarnu::view {
namespace {

using view::test::database;

TEST(ViewValueCounts, AggregateWords) {
  // The quote in the name must come out doubled inside the quoted identifier.
  const std::optional<std::string> m = "a\"m";
  const std::string n = engine::money_expr(*m);
  // Words are matched with their case, so Sum is unknown. An unknown word gives NULL and not an
  // error, and so does count, since the row count is a column of its own.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sum", "sum(" + n + ")"},
      {"max", "max(" + n + ")"},
      {"median", "TRY_CAST(median(" + n + ") AS DOUBLE)"},
      {"stddev", "TRY_CAST(stddev_samp(" + n + ") AS DOUBLE)"},
      {"distinct", "TRY_CAST(count(DISTINCT nullif(\"a\"\"m\", '')) AS DOUBLE)"},
      {"count", "NULL"},
      {"Sum", "NULL"},
      {"", "NULL"},
  };
  for (const auto& [word, expr] : cases) EXPECT_EQ(engine::agg_expr(word, m), expr) << word;
  EXPECT_EQ(engine::agg_expr("sum", std::nullopt), "NULL");
}

// Key b adds up to 1200 + 3 = 1203. The blank group holds '5' and 'x', and as x is no number its
// sum is 5. Key c has only a NULL amount.
engine::Connection groups() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'b', '$1,200'), (1, NULL, '5'), (2, '', 'x'), "
      "(3, 'a', '7'), (4, 'b', '3'), (5, 'c', NULL), (6, 'a', '1'), (7, 'd', '100')) v(__rid, k, m)");
}

TEST(ViewValueCounts, OneBlankGroupAndTheOrderRules) {
  auto con = groups();
  using G = GroupRow;
  auto counted = group_by(con, "data", "k", std::nullopt, "count", 10);
  ASSERT_TRUE(counted) << counted.error();
  // By count, ties by key; NULL and empty together.
  EXPECT_EQ(*counted, (std::vector<G>{{"", 2, {}}, {"a", 2, {}}, {"b", 2, {}}, {"c", 1, {}}, {"d", 1, {}}}));

  auto summed = group_by(con, "data", "k", "m", "sum", 10);
  ASSERT_TRUE(summed) << summed.error();
  // Money read as a number; a group without a value comes last.
  EXPECT_EQ(*summed, (std::vector<G>{{"b", 2, 1203}, {"d", 1, 100}, {"a", 2, 8}, {"", 2, 5}, {"c", 1, {}}}));

  // Ordered by key with a limit of two, the blank group comes first, although b has the largest
  // sum.
  auto by_key = group_by_ordered(con, "data", "k", "m", "sum", 2, true);
  ASSERT_TRUE(by_key) << by_key.error();
  EXPECT_EQ(*by_key, (std::vector<G>{{"", 2, 5}, {"a", 2, 8}}));
  EXPECT_EQ(group_by_sql_ordered("data", "k", std::nullopt, "sum", std::nullopt, true),
            "SELECT coalesce(\"k\", '') AS k, count(*) AS n, NULL AS v FROM data GROUP BY 1 ORDER BY k, k");

  EXPECT_FALSE(group_by(con, "data", "nope", std::nullopt, "count", 10));
}

}  // namespace
}  // namespace zarnu::view
