#include "view/sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.hpp"

namespace zarnu::view {
namespace {

using view::test::database;
using Sample = std::map<std::string, std::vector<std::string>>;

TEST(ChecksSampling, PercentageOfBlocksKept) {
  const std::vector<std::pair<std::uint64_t, std::optional<std::string>>> cases = {
      {0, std::nullopt},      {737'280, std::nullopt}, {737'281, "99.9999"},
      {1'228'800, "60.0000"}, {100'000'000, "0.7373"}, {10'000'000'000, "0.1000"},  // the floor
  };
  for (const auto& [rows, percent] : cases) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(sample_percent(rows), percent);
  }
}

Sample batch(engine::Connection& con, const std::vector<std::string>& cols, std::uint64_t rows, std::uint64_t n) {
  auto got = sample_spread_batch(con, cols, rows, n);
  EXPECT_TRUE(got) << got.error();
  return got.value_or(Sample{});
}

// 1,228,800 rows: the row number as text, and a column filled on 10 rows only.
engine::Connection large() {
  return database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS v, CASE WHEN i % 122880 = 5 THEN 's' || i END AS "
      "sparse FROM range(1228800) r(i)");
}

TEST(ChecksSampling, TheSameSpreadSampleHoweverManyThreadsRun) {
  auto con = large();
  const std::vector<std::string> cols = {"v", "sparse"};
  ASSERT_TRUE(con.exec("SET threads = 1"));
  const Sample one = batch(con, cols, 1'228'800, 200);
  ASSERT_TRUE(con.exec("SET threads = 4"));
  const Sample four = batch(con, cols, 1'228'800, 200);
  EXPECT_EQ(one, four);
  EXPECT_EQ(batch(con, cols, 1'228'800, 200), four);

  // Spread over the whole table, and drawn from whole blocks of rows as a block sample would keep them.
  ASSERT_EQ(one.at("v").size(), 200u);
  std::vector<long> rids;
  for (const std::string& v : one.at("v")) rids.push_back(std::stol(v));
  EXPECT_LT(*std::min_element(rids.begin(), rids.end()), 1'228'800 / 10);
  EXPECT_GT(*std::max_element(rids.begin(), rids.end()), 1'228'800 / 10 * 9);
  EXPECT_TRUE(std::is_sorted(rids.begin(), rids.end()));
  // The sparse column had no value among the picked rows: it was sampled again among its own values, in
  // the kept blocks only.
  const auto& sparse = one.at("sparse");
  EXPECT_FALSE(sparse.empty());
  EXPECT_LT(sparse.size(), 10u);
  for (const std::string& s : sparse) EXPECT_EQ(std::stol(s.substr(1)) % 122880, 5) << s;

  auto alone = sample_spread(con, "sparse", 1'228'800, 200);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(*alone, sparse);
  // With every row a candidate, all ten are found.
  auto all = sample_spread(con, "sparse", 737'280, 200);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 10u);
}

// 12 rows: a few values, NULL, empty and blank cells.
engine::Connection small() {
  return database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, CASE WHEN i % 3 = 0 THEN '   ' WHEN i % 3 = 1 THEN ' v' || i || "
      "' ' END AS v, CASE WHEN i = 7 THEN 'only' WHEN i = 8 THEN '' END AS rare, CASE WHEN i = 2 THEN 5 END AS num, "
      "NULL::VARCHAR AS none FROM range(12) r(i)");
}

TEST(ChecksSampling, BlanksAndTheFallbackPerColumn) {
  auto con = small();
  const Sample got = batch(con, {"v", "rare", "num", "none", "v"}, 12, 200);
  // Blank values are dropped, others kept untrimmed.
  EXPECT_EQ(got.at("v"), (std::vector<std::string>{" v1 ", " v4 ", " v7 ", " v10 "}));
  // Too few values: sampled again on its own, among its non-blank values.
  EXPECT_EQ(got.at("rare"), (std::vector<std::string>{"only"}));
  // Its own statement cannot compare a number with text: that failure is dropped and its one value stays.
  EXPECT_EQ(got.at("num"), (std::vector<std::string>{"5"}));
  EXPECT_FALSE(sample_spread(con, "num", 12, 200));
  EXPECT_TRUE(got.at("none").empty());
  EXPECT_EQ(got.size(), 4u);

  // On its own a value of spaces is not blank: only NULL and empty text are left out.
  auto alone = sample_spread(con, "v", 12, 200);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->size(), 8u);
  EXPECT_EQ(alone->front(), "   ");
}

TEST(ChecksSampling, EmptyTablesNoColumnsAndMissingColumns) {
  auto con = small();
  EXPECT_TRUE(batch(con, {}, 12, 200).empty());
  auto missing = sample_spread_batch(con, std::vector<std::string>{"v", "gone"}, 12, 200);
  EXPECT_FALSE(missing);

  auto empty = database("CREATE TABLE t AS SELECT 0::BIGINT AS __rid, 'x' AS v WHERE false");
  EXPECT_EQ(batch(empty, {"v"}, 0, 200), (Sample{{"v", {}}}));
  EXPECT_FALSE(sample_spread_batch(empty, std::vector<std::string>{"gone"}, 0, 200));
}

}  // namespace
}  // namespace zarnu::view
