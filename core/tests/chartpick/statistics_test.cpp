// The statistics and the whole suggestion on small tables whose answers are worked out by hand.
#include "chartpick/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "chartpick/pick.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::chartpick {
namespace {

engine::Connection database(const std::string& create) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(create);
  EXPECT_TRUE(made) << made.error();
  return std::move(*con);
}

double value(std::expected<double, Failure> got) {
  EXPECT_TRUE(got) << got.error().text;
  return got ? *got : -1;
}

TEST(ChartStatistics, EffectIsTheShareOfVarianceTheCategoryExplains) {
  // a: 1, 3; b: 5, 7. Mean 4, total squares 20, between groups 2·4 + 2·4 = 16: 0.8. Blank groups, unreadable and
  // non-finite values stay out; money text reads as its number.
  auto con = database(
      "CREATE TEMP TABLE __pick AS SELECT *, 'k' AS h FROM (VALUES ('a', '1'), ('a', '$3'), ('b', '5'), ('b', '7'), ('', '100'), "
      "(NULL, '100'), ('a', 'nan'), ('b', 'inf'), ('a', 'n/a')) v(g, x)");
  EXPECT_DOUBLE_EQ(value(effect(con, "g", "x")), 0.8);
  // Equal values everywhere: no variance to explain, 0 rather than NULL.
  auto flat = database("CREATE TEMP TABLE __pick AS SELECT * FROM (VALUES ('a', '2'), ('b', '2')) v(g, x)");
  EXPECT_EQ(value(effect(flat, "g", "x")), 0.0);
  // One group explains nothing; the later category wins by being larger.
  auto best = by_measure(con, {{"h", 2}, {"g", 2}}, "x");
  ASSERT_TRUE(best) << best.error().text;
  EXPECT_EQ(**best, (Best{"g", 0.8}));
  auto bad = effect(con, "missing", "x");
  EXPECT_FALSE(bad);
}

TEST(ChartStatistics, StrengthOfTwoColumnsAtAndBelowWhatChanceGives) {
  // 30/10/10/30 of 80 pairs: χ² = 20, bias-corrected V 0.4903; a blank on either side leaves the pair out.
  auto con = database(
      "CREATE TEMP TABLE __pick AS SELECT a, b FROM (VALUES ('x', 'p', 30), ('x', 'q', 10), ('y', 'p', 10), "
      "('y', 'q', 30), ('', 'p', 50), ('y', NULL, 50)) v(a, b, n), range(100) r(i) WHERE r.i < v.n");
  EXPECT_NEAR(value(linked(con, "a", "b")), 0.490291, 1e-6);
  // Independent columns: χ² = 0, strength 0; one value on a side: 0.
  auto even = database(
      "CREATE TEMP TABLE __pick AS SELECT a, b, 'k' AS c FROM (VALUES ('x', 'p'), ('x', 'q'), ('y', 'p'), ('y', 'q')) "
      "v(a, b), range(20)");
  EXPECT_EQ(value(linked(even, "a", "b")), 0.0);
  EXPECT_EQ(value(linked(even, "a", "c")), 0.0);
  auto best = partner(con, {{"a", 2}, {"b", 2}}, "a");
  ASSERT_TRUE(best) << best.error().text;
  ASSERT_TRUE(*best);
  EXPECT_EQ((*best)->name, "b");
  EXPECT_NEAR((*best)->value, 0.490291, 1e-6);
}

TEST(ChartStatistics, TrendFollowsMonthOrderFromFourMonths) {
  auto months = [](const std::string& rows) {
    return database("CREATE TEMP TABLE __pick AS SELECT * FROM (VALUES " + rows + ") v(d, x)");
  };
  // Three months rising perfectly are too few.
  auto three = months("('2024-01-05', '10'), ('2024-02-05', '20'), ('2024-03-05', '30')");
  EXPECT_EQ(value(trend(three, "d", "x")), 0.0);
  // Monthly totals 10, 30, 20, 40 (two rows make February's): r = 40 / √(5 · 500) = 0.8. Unreadable dates are left out.
  auto four = months(
      "('2024-01-05', '10'), ('2024-02-01', '12'), ('2024-02-28 10:00', '18'), ('2024-03-05', '20'), "
      "('2024-04-05', '40'), ('someday', '500')");
  EXPECT_NEAR(value(trend(four, "d", "x")), 0.8, 1e-12);
  // Falling steadily is as clear as rising.
  auto falling = months("('2024-01-05', '40'), ('2024-02-05', '30'), ('2024-03-05', '20'), ('2024-04-05', '10')");
  EXPECT_NEAR(value(trend(falling, "d", "x")), 1.0, 1e-12);
}

TEST(ChartStatistics, StatisticsRunTogetherAnswerAsEachAlone) {
  auto con = database(
      "CREATE TEMP TABLE __pick AS SELECT ['a', 'b', 'c'][i % 3 + 1] AS g, ['p', 'q'][(i // 3) % 2 + 1] AS h, "
      "(i % 3 * 10 + i % 7)::VARCHAR AS x, (i % 11)::VARCHAR AS y, strftime(DATE '2024-01-01' + (i % 150)::INTEGER, "
      "'%Y-%m-%d') AS d FROM range(600) r(i)");
  const Needs needs{{{"x", "g"}, {"x", "h"}, {"y", "g"}, {"y", "h"}}, {{"g", "h"}, {"h", "g"}}, {{"d", "x"}, {"d", "y"}}};
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  auto got = measure(con, needs, [&](std::size_t done, std::size_t of) -> std::expected<void, Failure> {
    calls.emplace_back(done, of);
    return {};
  });
  ASSERT_TRUE(got) << got.error().text;
  // The effects on x, those on y, the trends, the links.
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  // Equal but for the last bits: the engine's threads may add a sum's parts in another order.
  const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b)); };
  for (const auto& [m, c] : needs.effects)
    EXPECT_TRUE(same(got->effects.at({m, c}), value(effect(con, c, m)))) << m << c;
  for (const auto& [a, b] : needs.links) EXPECT_TRUE(same(got->links.at({a, b}), value(linked(con, a, b)))) << a << b;
  for (const auto& [d, m] : needs.trends) EXPECT_TRUE(same(got->trends.at({d, m}), value(trend(con, d, m)))) << m;
  EXPECT_GT(got->effects.at({"x", "g"}), 0.5);

  // A stop before a statement ends the work with it.
  auto stopped = measure(con, needs, [&](std::size_t done, std::size_t) -> std::expected<void, Failure> {
    if (done == 1) return std::unexpected(cancelled_failure());
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Failure::Kind::cancelled);
}

// A view's relation as the commands hand it over: rows carrying "__rid".
engine::Connection view_of(std::uint64_t rows) {
  return database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, (['North', 'South', 'East', 'West'])[i % 4 + 1] AS region, "
      "((i % 4) * 100 + i % 7)::VARCHAR AS amount, (i % 5)::VARCHAR AS note FROM range(" +
      std::to_string(rows) + ") r(i)");
}

std::vector<std::string> sampled(engine::Connection& con, std::uint64_t rows) {
  auto cut = con.fetch(sample_cut_sql("t", cut_bound(rows)));
  EXPECT_TRUE(cut) << cut.error().text;
  std::optional<std::pair<std::string, std::string>> at;
  if (cut && !cut->empty()) at.emplace(*cut->cells[0][0], *cut->cells[0][1]);
  EXPECT_EQ(at.has_value(), rows > SAMPLE_ROWS);
  auto made = con.run(sample_sql("t", {"__rid"}, at));
  EXPECT_TRUE(made) << made.error().text;
  auto got = con.fetch("SELECT count(*), sum(__rid), min(__rid), max(__rid) FROM __pick");
  EXPECT_TRUE(got) << got.error().text;
  std::vector<std::string> out;
  if (got)
    for (const auto& cell : got->cells[0]) out.push_back(cell.value_or("NULL"));
  return out;
}

TEST(ChartPick, TheSampleHoldsEveryRowOfASmallViewAndTheSameRowsOfALargeOne) {
  auto small = view_of(500);
  EXPECT_EQ(sampled(small, 500), (std::vector<std::string>{"500", "124750", "0", "499"}));
  auto large = view_of(150'000);
  const auto first = sampled(large, 150'000);
  // The bound only narrows the search: the cut is the one found among all rows.
  auto bounded = large.fetch(sample_cut_sql("t", cut_bound(150'000)));
  auto plain = large.fetch(sample_cut_sql("t"));
  ASSERT_TRUE(bounded && plain);
  EXPECT_EQ(bounded->cells, plain->cells);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], "100000");
  EXPECT_EQ(sampled(large, 150'000), first);
  // The rows are spread over the whole view.
  EXPECT_LT(std::stoll(first[2]), 100);
  EXPECT_GT(std::stoll(first[3]), 149'900);
}

TEST(ChartPick, ARegionThatDrivesAnAmountIsFoundAndTheSampleIsDropped) {
  auto con = view_of(1'000);
  engine::ColumnKinds kinds;
  kinds.number_cols = {"amount", "note"};
  kinds.id_cols = {"note"};
  auto got = pick(con, "t", {"region", "amount", "note"}, kinds, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->col, "region");
  EXPECT_EQ((*got)->measure, "amount");
  EXPECT_EQ((*got)->agg, "sum");
  EXPECT_EQ((*got)->kind, "column");
  EXPECT_TRUE((*got)->why.starts_with("region explains 100% of the differences in amount")) << (*got)->why;
  auto left = con.fetch("SELECT count(*) FROM duckdb_tables() WHERE table_name = '__pick'");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->cells[0][0], "0");

  // An empty name is no name; no visible columns run nothing, not even over a relation that is not there.
  auto named = pick(con, "t", {"region", "amount"}, kinds, std::string(), std::string(), false);
  ASSERT_TRUE(named && *named);
  EXPECT_EQ(**named, **got);
  auto empty = pick(con, "no_such_table", {}, kinds, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_FALSE(*empty);
  EXPECT_FALSE(pick(con, "no_such_table", {"region"}, kinds, std::nullopt, std::nullopt, false));
}

}  // namespace
}  // namespace zarnu::chartpick
