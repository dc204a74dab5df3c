/*
 * Tests the splitting of a column's cells at a separator and the listing of a column's distinct
 * values. split_parts gives the largest number of pieces, split_sample shows some rows cut into a
 * chosen number of pieces, and split_values lists the texts. All three work on what the view
 * shows, so filters, replacements and masks in the view change the result. The tests replay such
 * steps with view_of over small in-memory tables.
 */
#include "view/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "support/env.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::database;
using view::test::view_of;
using Table = std::vector<std::vector<std::string>>;

// Row 0 has the most commas, row 4 the most quotes, and row 2 is NULL. Column n is NULL throughout
// and is cast so that it still counts as text.
engine::Connection pieces() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'a,b,c,d,e', NULL::VARCHAR), (1, 'x,y', NULL), (2, NULL, "
      "NULL), "
      "(3, 'it''s', NULL), (4, 'p''q''r', NULL)) v(__rid, s, n)");
}

TEST(ChecksSplit, PartsIsTheLargestPieceCountOfTheRowsShown) {
  auto con = pieces();
  const std::vector<std::string> cols = {"s", "n"};
  struct Case {
    std::string what, col, sep;
    std::vector<Op> steps;
    std::uint64_t parts;
  };
  // A cell without the separator is one piece, while a NULL cell or no rows at all give 0. With
  // the e filtered out 'x,y' is the longest, hence 2; with commas replaced by semicolons nothing
  // is left to cut, hence 1.
  const std::vector<Case> cases = {
      {"comma", "s", ",", {}, 5},
      {"a quote taken literally", "s", "'", {}, 3},
      {"a separator that never occurs", "s", ";", {}, 1},
      {"only NULL cells", "n", ",", {}, 0},
      {"no rows", "s", ",", {Op::Filter{"s", "equals", "none"}}, 0},
      {"the longest filtered out", "s", ",", {Op::Filter{"s", "not_contains", "e"}}, 2},
      {"the view's value", "s", ",", {Op::Replace{"s", ",", ";", true, false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto n = split_parts(con, cols, view_of(c.steps), c.col, c.sep);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, c.parts);
  }
}

TEST(ChecksSplit, NothingToCutRunsNoQuery) {
  // No `data` here: any query would fail.
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  const std::vector<std::string> cols = {"s"};
  // An empty separator gives 0 pieces, and a sample of 0 pieces below gives no rows; both must
  // succeed without touching the database.
  auto parts = split_parts(*con, cols, {}, "s", "");
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(*parts, 0u);
  auto sample = split_sample(*con, cols, {}, "s", ",", 0, 10);
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_TRUE(sample->empty());
  // A real separator does need a query, and its failure proves that `data` is missing as intended.
  EXPECT_FALSE(split_parts(*con, cols, {}, "s", ","));
}

TEST(ChecksSplit, SampleShowsTheMostPiecesFirstAndTheRestInTheLast) {
  auto con = pieces();
  const std::vector<std::string> cols = {"s", "n"};
  auto sample = split_sample(con, cols, {}, "s", ",", 3, 2);
  ASSERT_TRUE(sample) << sample.error();
  // Five pieces come before two. Asked for three, 'a,b,c,d,e' keeps its remainder c,d,e in the
  // last one, and 'x,y' is filled up with an empty piece.
  EXPECT_EQ(*sample, (Table{{"a", "b", "c,d,e"}, {"x", "y", ""}}));
  // One piece is the whole cell; a NULL cell reads as empty pieces.
  auto whole = split_sample(con, cols, view_of({Op::Filter{"s", "not_contains", ","}}), "s", "'", 1, 10);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, (Table{{"p'q'r"}, {"it's"}, {""}}));
  EXPECT_FALSE(split_sample(con, cols, {}, "gone", ",", 2, 10));
}

TEST(ChecksSplit, ValuesAreTheDistinctExportedTextsInAscendingOrder) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'b', 10::BIGINT), (1, 'a', 9), (2, NULL, 9), (3, '', NULL), "
      "(4, 'b', 10), (5, 'B', 100), (6, 'alpha', 9)) v(__rid, s, n)");
  const std::vector<std::string> cols = {"s", "n"};
  struct Case {
    std::string what, col;
    std::vector<Op> steps;
    std::vector<std::string> values;
  };
  // Duplicates are removed after the view's steps: in upper case b and B become one value. Numbers
  // sort as texts, so 100 comes before 9.
  const std::vector<Case> cases = {
      // NULL and '' are two values, both read as "", and the list stays sorted as texts (bytes, not case).
      {"NULL and empty", "s", {}, {"", "", "B", "a", "alpha", "b"}},
      {"numbers compared as text", "n", {}, {"", "10", "100", "9"}},
      {"under the name the grid shows", "s", {Op::RenameColumn{"s", "Label"}}, {"", "", "B", "a", "alpha", "b"}},
      {"only the rows shown", "s", {Op::Filter{"n", "equals", "9"}}, {"", "a", "alpha"}},
      {"the masked value", "s", {Op::Mask{"s", "first"}}, {"", "", "B", "a", "a****", "b"}},
      {"the transformed value", "s", {Op::Clean{"s", "upper"}}, {"", "", "A", "ALPHA", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto values = split_values(con, cols, view_of(c.steps), c.col);
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(*values, c.values);
  }
  // A dropped column is refused just like one that does not exist.
  EXPECT_FALSE(split_values(con, cols, view_of({Op::DropColumn{"s"}}), "s"));
  EXPECT_FALSE(split_values(con, cols, {}, "gone"));
}

}  // namespace
}  // namespace zarnu::view
