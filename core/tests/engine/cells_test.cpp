#include "engine/cells.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks_table.hpp"
#include "engine/anomalies.hpp"
#include "engine/column_kinds.hpp"
#include "fixture.hpp"
#include "statement_log.hpp"

namespace zarnu::engine {
namespace {

using test::ColumnExprs;

// Every kind the checks tell apart, with strays, blanks and NULLs, repeated until the relation is wide.
ColumnExprs wide_columns() {
  const ColumnExprs kinds = {
      {"amount", "i * 3"},
      {"ratio", "CASE WHEN i % 7 = 0 THEN NULL ELSE (i / 4.0)::VARCHAR END"},
      {"when", "'2024-0' || (i % 9 + 1) || '-1' || (i % 10)"},
      {"stamp", "'2024-03-0' || (i % 9 + 1) || ' 10:1' || (i % 10) || ':00'"},
      {"price", "'$' || (i % 50) || '.25'"},
      {"order_id", "i + 1000"},
      {"mostly", "CASE WHEN i % 10 = 0 THEN 'n/a' ELSE i::VARCHAR END"},
      {"mail", "CASE WHEN i % 25 = 0 THEN 'nobody' ELSE 'u' || i || '@x.org' END"},
      {"host", "'10.0.' || (i % 200) || '.' || (i % 250)"},
      {"code", "'00' || i"},
      {"word", "CASE WHEN i % 9 = 0 THEN '' ELSE 'w' || (i % 31) END"},
      {"blank", "NULL"},
  };
  ColumnExprs out;
  for (int round = 0; out.size() <= NARROW_COLUMNS; ++round)
    for (const auto& [name, expr] : kinds) out.emplace_back(name + std::to_string(round), expr);
  return out;
}

// The grouped pass over the cells must decide what a batch of columns at a time decides, in a bounded number
// of statements however wide the relation is.
TEST(ChecksCells, WideRelationChecksMatchTheBatchedOnesInAFewStatements) {
  Connection con = test::offline_memory_db();
  const ColumnExprs cols = wide_columns();
  test::make_table(con, "t", 400, cols);
  std::vector<std::string> names = test::names_of(cols);
  names.push_back(names[3]);  // a name given twice is counted once

  auto cells = Cells::of(con, names, "t");
  ASSERT_TRUE(cells) << cells.error().text;
  ASSERT_TRUE(*cells);
  test::start_statement_log(con);
  auto kinds = column_kinds_in(con, names, "t", &**cells);
  auto counts = anomaly_counts_in(con, names, "t", &**cells);
  const std::size_t statements = test::count_statements(con).size();
  ASSERT_TRUE(kinds) << kinds.error().text;
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_LE(statements, 8u);

  auto batched_kinds = column_kinds_in(con, names, "t");
  auto batched_counts = anomaly_counts_in(con, names, "t");
  ASSERT_TRUE(batched_kinds && batched_counts);
  EXPECT_EQ(*kinds, *batched_kinds);
  EXPECT_EQ(*counts, *batched_counts);
  // The checks found something to tell apart, not only empty sets.
  EXPECT_TRUE(kinds->number_cols.contains("amount0") && kinds->timestamp_cols.contains("stamp1") &&
              kinds->money_cols.contains("price2") && kinds->mostly_cols.contains("mostly3"));
  EXPECT_FALSE(rogue_columns(*counts).empty());

  cells->value().drop(con);
  EXPECT_FALSE(con.query("SELECT * FROM __cells_0"));
}

TEST(ChecksCells, HeldOnlyForWideRelationsSmallEnoughToHoldWhole) {
  Connection con = test::offline_memory_db();
  const ColumnExprs cols = wide_columns();
  test::make_table(con, "few", 3, cols);
  test::make_table(con, "none", 0, cols);
  test::make_table(con, "many", static_cast<long>(MOST_CELL_ROWS) + 1, {cols[0], cols[1]});
  const std::vector<std::string> names = test::names_of(cols);
  struct Case {
    std::vector<std::string> cols;
    const char* relation;
    bool held;
  } cases[] = {
      {names, "few", true},
      {names, "none", true},
      {{names.begin(), names.begin() + NARROW_COLUMNS}, "few", false},
  };
  for (const Case& c : cases) {
    auto cells = Cells::of(con, c.cols, c.relation);
    ASSERT_TRUE(cells) << c.relation << ": " << cells.error().text;
    EXPECT_EQ(cells->has_value(), c.held) << c.relation;
  }
  // Too many rows: the sample would not be the whole relation.
  std::vector<std::string> tall;
  std::string select = "CREATE VIEW tall AS SELECT ";
  for (std::size_t i = 0; i <= NARROW_COLUMNS; ++i) {
    tall.push_back("a" + std::to_string(i));
    select += (i ? ", " : "") + std::string("amount0 AS ") + tall.back();
  }
  ASSERT_TRUE(con.exec(select + " FROM many"));
  auto cells = Cells::of(con, tall, "tall");
  ASSERT_TRUE(cells);
  EXPECT_FALSE(cells->has_value());

  // An empty relation's counts are zeros, as a count over no rows gives.
  auto none = Cells::of(con, names, "none");
  auto counts = anomaly_counts_in(con, names, "none", &**none);
  ASSERT_TRUE(counts);
  EXPECT_EQ((*counts)[0], (NumCount{"amount0", 0, 0}));
  EXPECT_FALSE(Cells::of(con, names, "gone"));
}

}  // namespace
}  // namespace zarnu::engine
