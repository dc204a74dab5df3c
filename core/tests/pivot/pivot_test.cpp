/*
 * Runs pivot against small in-memory tables and checks labels, cells, totals and the flags for cut
 * labels. Each test creates a table named t, pivots it by two columns, and compares the result
 * with hand-worked grids or with plain SQL sums. The tables hold text throughout, so reading
 * numbers out of text is tested along the way. An empty optional stands for a cell or total with
 * no number, which is kept distinct from zero.
 */
#include "pivot/pivot.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::pivot {
namespace {

using Cells = std::vector<std::vector<std::optional<double>>>;
using Values = std::vector<std::optional<double>>;
constexpr std::nullopt_t E = std::nullopt;

engine::Connection database(const std::string& create) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(create);
  EXPECT_TRUE(made) << made.error();
  return std::move(*con);
}

// The table name is fixed to t, so each fixture has to create a table of that name. A failed pivot
// is reported and replaced by an empty one, so that callers can go on comparing without touching a
// missing value.
Pivot run(engine::Connection& con, const std::string& rows, const std::string& cols,
          const std::optional<std::string>& measure, const std::string& agg, std::uint64_t row_limit = 200,
          std::uint64_t col_limit = 40) {
  auto got = pivot(con, "t", rows, cols, measure, agg, row_limit, col_limit);
  EXPECT_TRUE(got) << got.error().text;
  return got ? *got : Pivot{};
}

// Labels of 9, 5, 5, 5 and 1 rows, each row worth 2 of the measure.
engine::Connection ranked() {
  // The join repeats each label as often as its number says: 'c' with 9 matches i from 0 to 8.
  // That gives 25 rows, worth 50 in all.
  return database(
      "CREATE TABLE t AS SELECT k, 'g' AS g, '2' AS m FROM (VALUES ('c', 9), ('B', 5), ('a', 5), ('b', 5), ('d', 1)) "
      "v(k, times) JOIN range(10) r(i) ON r.i < v.times");
}

TEST(Pivot, LabelsByRowCountThenByteOrderCutAtTheLimit) {
  auto con = ranked();
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> labels;
    bool more;
  };
  // Three labels tie at 5 rows and go by byte order, where the capital B precedes a and b. A limit
  // of 2 therefore keeps c and B.
  const std::vector<Case> cases = {
      {6, {"c", "B", "a", "b", "d"}, false},
      {5, {"c", "B", "a", "b", "d"}, false},  // exactly the limit is not cut
      {4, {"c", "B", "a", "b"}, true},
      {2, {"c", "B"}, true},  // among the fewest, the one sorting last goes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const Pivot by_rows = run(con, "k", "g", "m", "sum", c.limit, 40);
    EXPECT_EQ(by_rows.rows, c.labels);
    EXPECT_EQ(by_rows.more_rows, c.more);
    EXPECT_FALSE(by_rows.more_cols);
    // The same ranking seen from the other axis: rows and columns must follow one rule, each with
    // its own limit and flag.
    const Pivot by_cols = run(con, "g", "k", "m", "sum", 40, c.limit);
    EXPECT_EQ(by_cols.cols, c.labels);
    EXPECT_EQ(by_cols.more_cols, c.more);
    EXPECT_FALSE(by_cols.more_rows);
    // The totals the other way still cover every label, the cut ones too.
    EXPECT_EQ(by_rows.col_totals, Values{50.0});
    EXPECT_EQ(by_cols.row_totals, Values{50.0});
    EXPECT_EQ(by_rows.grand, 50.0);
    EXPECT_EQ(by_cols.grand, 50.0);
    EXPECT_EQ(by_rows.cells.size(), by_rows.rows.size());
    ASSERT_EQ(by_cols.cells.size(), 1u);
    EXPECT_EQ(by_cols.cells[0].size(), by_cols.cols.size());
  }
  // Without a measure the pivot counts rows, although "sum" is asked for. The totals cover the cut
  // labels as well: 25, not 9 + 5.
  const Pivot counted = run(con, "k", "g", std::nullopt, "sum", 2, 40);
  EXPECT_EQ(counted.row_totals, (Values{9.0, 5.0}));
  EXPECT_EQ(counted.cells, (Cells{{9.0}, {5.0}}));
  EXPECT_EQ(counted.col_totals, Values{25.0});
  EXPECT_EQ(counted.grand, 25.0);
}

// Blank and NULL labels, a pair no row carries, money text and a measure cell that is not a number.
engine::Connection mixed() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES ('x', 'p', '10'), ('x', 'q', '20'), ('y', 'p', '$5'), "
      "(NULL, 'p', '1'), ('', 'q', '2'), ('y', NULL, 'abc'), ('z', 'p', 'text'), ('z', 'p', '')) v(a, b, m)");
}

TEST(Pivot, CellsAndTotalsSummedOrCountedWithEmptyWhereNothingIs) {
  auto con = mixed();
  const Pivot sum = run(con, "a", "b", "m", "sum");
  EXPECT_EQ(sum.rows, (std::vector<std::string>{"", "x", "y", "z"}));  // NULL and blank are one label
  // The blank label comes first among the rows, where all four have two rows and byte order
  // decides, but last here, because p has five rows, q two and blank one.
  EXPECT_EQ(sum.cols, (std::vector<std::string>{"p", "q", ""}));
  // '$5' is read as 5. The pair y and blank holds only 'abc', and z and p only text and a blank,
  // so these cells stay empty although rows exist for them.
  EXPECT_EQ(sum.cells, (Cells{{1.0, 2.0, E}, {10.0, 20.0, E}, {5.0, E, E}, {E, E, E}}));
  EXPECT_EQ(sum.row_totals, (Values{3.0, 30.0, 5.0, E}));
  EXPECT_EQ(sum.col_totals, (Values{16.0, 22.0, E}));
  EXPECT_EQ(sum.grand, 38.0);

  // Counting: row counts everywhere, whatever the measure holds; still empty for a pair no row carries.
  for (const std::optional<std::string>& measure : {std::optional<std::string>("m"), std::optional<std::string>()}) {
    // Both passes must count: one asks for it by name, the other gives no measure. Rows without a
    // number now matter, so z by p is 2 where the sum was empty.
    const Pivot count = run(con, "a", "b", measure, measure ? "count" : "sum");
    EXPECT_EQ(count.rows, (std::vector<std::string>{"", "x", "y", "z"}));
    EXPECT_EQ(count.cells, (Cells{{1.0, 1.0, E}, {1.0, 1.0, E}, {1.0, E, 1.0}, {2.0, E, E}}));
    EXPECT_EQ(count.row_totals, (Values{2.0, 2.0, 2.0, 2.0}));
    EXPECT_EQ(count.col_totals, (Values{5.0, 2.0, 1.0}));
    EXPECT_EQ(count.grand, 8.0);
  }

  // A measure of text alone leaves every number empty.
  const Pivot text = run(con, "a", "b", "a", "sum");
  for (const auto& line : text.cells)
    for (const auto& cell : line) EXPECT_EQ(cell, E);
  // Parentheses matter here: this makes four empty values, while braces would make a list of two.
  EXPECT_EQ(text.row_totals, Values(4, E));
  EXPECT_EQ(text.col_totals, Values(3, E));
  EXPECT_EQ(text.grand, E);

  // The same column both ways: a diagonal.
  const Pivot diagonal = run(con, "b", "b", std::nullopt, "count");
  // Each row carries the same label on both axes, so only matching pairs are filled, with the row
  // counts 5, 2 and 1.
  EXPECT_EQ(diagonal.rows, (std::vector<std::string>{"p", "q", ""}));
  EXPECT_EQ(diagonal.cols, diagonal.rows);
  EXPECT_EQ(diagonal.cells, (Cells{{5.0, E, E}, {E, 2.0, E}, {E, E, 1.0}}));
}

TEST(Pivot, EmptyRelationAndAMissingColumn) {
  auto con = database("CREATE TABLE t (a VARCHAR, b VARCHAR, m VARCHAR)");
  const Pivot none = run(con, "a", "b", "m", "sum");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.cols.empty());
  EXPECT_FALSE(none.more_rows);
  EXPECT_EQ(none.grand, E);
  // Calls pivot directly, because run would record the expected failure as a test failure. The
  // message has to name the missing column.
  auto missing = pivot(con, "t", "a", "nope", std::nullopt, "count", 200, 40);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("nope"), std::string::npos) << missing.error().text;
}

// Columns named like the statement's own names, each holding numbers, summed every way and checked against a
// plain sum of the source column over the same rows.
TEST(Pivot, ColumnsNamedLikeTheStatementsOwnNames) {
  auto con = database(
      "CREATE TABLE t AS SELECT (i % 3)::VARCHAR AS r, (i % 2)::VARCHAR AS c, i::VARCHAR AS v, "
      "(10 * i)::VARCHAR AS n, (i % 4)::VARCHAR AS gr, (i // 6)::VARCHAR AS gc, (100 + i)::VARCHAR AS __pv_m "
      "FROM range(12) s(i)");
  struct Case {
    std::string rows, cols, measure;
  };
  // Some cases use one column as both label and measure, which a mix-up between a source column
  // and a name inside the statement would get wrong.
  const std::vector<Case> cases = {{"r", "c", "v"},  {"c", "r", "n"},   {"gr", "gc", "r"},     {"r", "c", "c"},
                                   {"gc", "gr", "gc"}, {"v", "n", "gr"}, {"__pv_m", "r", "__pv_m"}, {"r", "c", "__pv_m"}};
  // Sums the source column with a plain filter. SQL gives NULL for a sum over no rows, which
  // becomes an empty value and so matches the empty cell of a pair that no row carries. For r by c
  // of v, the cell 0, 0 takes i = 0 and 6 and must be 6.
  const auto oracle = [&](const Case& k, const std::string& where) {
    auto got = con.query("SELECT sum(CAST(" + engine::quote_ident(k.measure) + " AS DOUBLE)) FROM t WHERE " + where);
    EXPECT_TRUE(got) << got.error();
    return got && got->cells[0][0] ? std::optional<double>(std::stod(*got->cells[0][0])) : std::nullopt;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows + " by " + k.cols + " of " + k.measure);
    const Pivot p = run(con, k.rows, k.cols, k.measure, "sum");
    const std::string qr = engine::quote_ident(k.rows), qc = engine::quote_ident(k.cols);
    // Without these two checks an empty result would skip the loops below and leave the cells
    // unchecked.
    ASSERT_FALSE(p.rows.empty());
    ASSERT_FALSE(p.cols.empty());
    // Exact comparison of doubles works because the sums are small whole numbers, which a double
    // holds without rounding.
    EXPECT_EQ(p.grand, oracle(k, "true"));
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      const std::string at_row = qr + " = " + engine::quote_literal(p.rows[i]);
      EXPECT_EQ(p.row_totals[i], oracle(k, at_row));
      for (std::size_t j = 0; j < p.cols.size(); ++j)
        EXPECT_EQ(p.cells[i][j], oracle(k, at_row + " AND " + qc + " = " + engine::quote_literal(p.cols[j])))
            << p.rows[i] << " / " << p.cols[j];
    }
    for (std::size_t j = 0; j < p.cols.size(); ++j)
      EXPECT_EQ(p.col_totals[j], oracle(k, qc + " = " + engine::quote_literal(p.cols[j])));
  }
}

}  // namespace
}  // namespace zarnu::pivot
