// The group summary builders, distinct-count estimates and the values of few-valued columns.
#include "view/distinct.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/money.hpp"
#include "support.hpp"
#include "view/sampling.hpp"
#include "view/value_counts.hpp"

namespace zarnu::view {
namespace {

using view::test::cells;
using view::test::database;
using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
using Table = std::vector<std::vector<std::string>>;

// Six rows in which k holds b twice, a twice, one NULL and one empty text, so missing and blank
// keys must meet in one group. The column s"t has a double quote in its name, to exercise quoting,
// and m mixes money text, plain numbers and NaN.
engine::Connection sales() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'b', 'x', '$1,200'), (1, NULL, 'y', '5'), "
      "(2, '', 'x', 'NaN'), (3, 'a', 'y', '7'), (4, 'b', 'y', '3'), (5, 'a', 'x', '1')) v(__rid, k, \"s\"\"t\", m)");
}

TEST(ViewGroupSql, OneAndTwoColumnSummariesAsTextAndResults) {
  auto con = sales();
  const std::string n = engine::money_expr("m");
  // Without a value column the aggregate name goes unused: v is NULL, and groups order by count
  // and then by key.
  EXPECT_EQ(group_by_sql("view", "k", std::nullopt, "sum", std::nullopt),
            "SELECT coalesce(\"k\", '') AS k, count(*) AS n, NULL AS v FROM view GROUP BY 1 ORDER BY n DESC, k");
  // With a value column the groups order by v first, then count, then key, so ties fall the same
  // way each time. The relation goes in as given, already quoted here.
  EXPECT_EQ(group_by_sql("\"view\"", "k", "m", "sum", 3),
            "SELECT coalesce(\"k\", '') AS k, count(*) AS n, sum(" + n +
                ") AS v FROM \"view\" GROUP BY 1 ORDER BY v DESC NULLS LAST, n DESC, k LIMIT 3");
  // b adds 1200 and 3, a adds 7 and 1. The blank group counts two rows but sums only the 5.
  EXPECT_EQ(cells(con, group_by_sql("data", "k", "m", "sum", std::nullopt)),
            (Table{{"b", "2", "1203.0"}, {"a", "2", "8.0"}, {"", "2", "5.0"}}));  // NaN is not a number

  EXPECT_EQ(group_by_two_sql("data", "k", "s\"t", std::nullopt, "count"),
            "SELECT coalesce(\"k\", '') AS \"k\", coalesce(\"s\"\"t\", '') AS \"s\"\"t\", count(*) AS value FROM data "
            "GROUP BY 1, 2 ORDER BY 1, 2");
  // Sum without a value column still counts rows, and each of the six pairs occurs once.
  EXPECT_EQ(cells(con, group_by_two_sql("data", "k", "s\"t", std::nullopt, "Sum")),
            (Table{{"", "x", "1"}, {"", "y", "1"}, {"a", "x", "1"}, {"a", "y", "1"}, {"b", "x", "1"}, {"b", "y", "1"}}));
  // The pair x and blank has only the NaN row, so its maximum is NULL rather than 0.
  EXPECT_EQ(cells(con, group_by_two_sql("data", "s\"t", "k", "m", "max")),
            (Table{{"x", "", "<null>"}, {"x", "a", "1.0"}, {"x", "b", "1200.0"}, {"y", "", "5.0"}, {"y", "a", "7.0"},
                   {"y", "b", "3.0"}}));
  // LIMIT 0 fetches no rows and is enough to read the result's column names, where the doubled
  // quote is single again.
  auto named = con.query("SELECT * FROM (" + group_by_two_sql("data", "k", "s\"t", "m", "distinct") + ") LIMIT 0");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->names, (std::vector<std::string>{"k", "s\"t", "value"}));
}

// Rows of ids 0 .. n-1: "few" holds 7 values, "many" one per row.
engine::Connection rows(std::uint64_t n) {
  return database("CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS few, i::VARCHAR AS many FROM range(" +
                  std::to_string(n) + ") r(i)");
}

TEST(ViewDistinctCounts, AllRowsUpToFiveThousandThenTheSameSampleOnAnyThreadCount) {
  auto con = rows(5000);
  auto all = distinct_counts(con, "data", std::vector<std::string>{"many", "few"});
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].first, "many");
  // The bound is loose because the count is an estimate of 5,000 distinct values. Results keep the
  // order the columns were asked in.
  EXPECT_GT((*all)[0].second, 4500u);
  EXPECT_EQ((*all)[1], (std::pair<std::string, std::uint64_t>{"few", 7}));

  auto big = rows(200'000);
  std::vector<Counts> seen;
  for (const char* threads : {"1", "4"}) {
    ASSERT_TRUE(big.exec(std::string("SET threads = ") + threads));
    auto got = distinct_counts(big, "data", std::vector<std::string>{"many", "few"});
    ASSERT_TRUE(got) << got.error();
    // Both runs are kept and compared whole, so a sample that depended on how threads split the
    // scan would show up as a difference.
    seen.push_back(*got);
  }
  EXPECT_EQ(seen[0], seen[1]);
  // Over 5,000 sampled rows, so never much above that.
  EXPECT_LT(seen[0][0].second, 6000u);
  EXPECT_GT(seen[0][0].second, 4000u);
  EXPECT_EQ(seen[0][1].second, 7u);

  EXPECT_EQ(distinct_counts(con, "data", std::vector<std::string>{}).value(), Counts{});
  // An unknown column is an error, not a count of zero.
  EXPECT_FALSE(distinct_counts(con, "data", std::vector<std::string>{"nope"}));
  // A relation whose count fails is read whole, and fails the same way.
  EXPECT_FALSE(distinct_counts(con, "nowhere", std::vector<std::string>{"few"}));
}

TEST(ViewCategoryValues, LimitsByNameSkipsAndTheSampleRelation) {
  // 41 regions, 50 states, one constant, a skipped column and the row ids.
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, 'r' || (i % 41) AS \"Region\", 's' || (i % 50) AS \"US State\", "
      "'s' || (i % 50) AS \"state_code\", 's' || (i % 50) AS \"States\", 'same' AS one, "
      "CASE WHEN i % 3 = 0 THEN '' ELSE 'k' || (i % 3) END AS kind, (i % 5)::VARCHAR AS skipped FROM range(4000) r(i)");
  // The row ids are passed in like any other column and must be left out without being named in
  // the skip list.
  const std::vector<std::string> columns = {"__rid", "Region", "US State", "state_code", "States", "one", "kind", "skipped"};
  auto got = category_values(con, columns, {"skipped"}, 4000);
  ASSERT_TRUE(got) << got.error();
  std::vector<std::string> listed;
  for (const auto& [column, values] : *got) listed.push_back(column);
  // Region has 41 values against a limit of 40, States has 50 against the same limit, and one has
  // a single value. The names come back in byte order, capitals first, not in the order passed in.
  EXPECT_EQ(listed, (std::vector<std::string>{"US State", "kind", "state_code"}));
  EXPECT_EQ(got->at("US State").size(), 50u);
  auto kinds = got->at("kind");
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"k1", "k2"}));  // blanks are not values

  const struct {
    const char* name;
    std::uint64_t limit;
  } limits[] = {{"State", 64}, {"US-State", 64}, {"us_state_code", 64}, {"Region", 40}, {"States", 40}};
  // The higher limit needs state as a word of its own, in either case and between spaces, hyphens
  // or underscores. The plural does not count.
  for (const auto& l : limits) EXPECT_EQ(category_limit(l.name), l.limit) << l.name;

  EXPECT_EQ(sample_blocks(737'280), "data");
  // Hashing the row id divided by 2048 keeps or drops whole blocks of neighbouring rows. One row
  // past the limit gives 737,280 / 737,281, which prints as 99.9999 percent, and multiplying by
  // 10000 scales that to the hash's range of one million.
  EXPECT_EQ(sample_blocks(737'281), "(SELECT * FROM data WHERE hash(__rid // 2048, 377) % 1000000 < 99.9999 * 10000) sampled");
  EXPECT_NE(sample_blocks(737'280'000).find("< 0.1000 * 10000"), std::string::npos);
  // When every column is left out the result is empty, not an error.
  EXPECT_EQ(category_values(con, std::vector<std::string>{"__rid", "skipped"}, {"skipped"}, 4000).value().size(), 0u);
}

TEST(ViewCategoryValues, ALargeTableIsReadThroughItsBlocksTheSameOnAnyThreadCount) {
  // At 800,000 rows about 92 percent of the blocks are kept. A full block of 2048 consecutive ids
  // holds all nine values, so dropped blocks lose none of them.
  auto con = database("CREATE TABLE t AS SELECT i::BIGINT AS __rid, 'c' || (i % 9) AS c FROM range(800000) r(i)");
  std::vector<std::vector<std::string>> seen;
  for (const char* threads : {"1", "4"}) {
    ASSERT_TRUE(con.exec(std::string("SET threads = ") + threads));
    auto got = category_values(con, std::vector<std::string>{"c"}, {}, 800'000);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->contains("c"));
    auto values = got->at("c");
    std::sort(values.begin(), values.end());
    seen.push_back(values);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].size(), 9u);
}

}  // namespace
}  // namespace zarnu::view
