#include "view/rows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::cells;
using view::test::database;
using view::test::view_of;

std::string rows_sql(std::span<const std::string> cols, const state::View& view) {
  auto sql = view_sql(cols, view);
  EXPECT_TRUE(sql) << sql.error();
  return sql.value_or("");
}

// The row ids the view keeps, in row-id order.
std::vector<std::string> kept(engine::Connection& con, std::span<const std::string> cols, const state::View& view) {
  std::vector<std::string> out;
  for (const auto& row : cells(con, "SELECT __rid FROM (" + rows_sql(cols, view) + ") ORDER BY __rid"))
    out.push_back(row[0]);
  return out;
}

// The row ids in the view's order.
std::vector<std::string> ordered(engine::Connection& con, std::span<const std::string> cols, const state::View& view) {
  std::vector<std::string> out;
  for (const auto& row :
       cells(con, "SELECT __rid FROM (" + rows_sql(cols, view) + ") t" + where_order(view, cols).second))
    out.push_back(row[0]);
  return out;
}

engine::Connection words() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'apple'), (1, NULL), (2, ''), (3, '$1,200'), (4, '5'), "
      "(5, 'x%y'), (6, 'it''s'), (7, 'Apple pie')) v(__rid, a)");
}

TEST(ViewRowsFilter, EveryKindRunInTheEngine) {
  auto con = words();
  const std::vector<std::string> cols = {"a"};
  struct Case {
    std::string kind, value;
    std::vector<std::string> rids;
  };
  const std::vector<Case> cases = {
      {"equals", "apple", {"0"}},
      {"equals", "it's", {"6"}},
      {"not_equals", "apple", {"1", "2", "3", "4", "5", "6", "7"}},  // NULL kept
      {"contains", "APP", {"0", "7"}},
      {"contains", "%", {"0", "2", "3", "4", "5", "6", "7"}},  // a wildcard: not escaped
      {"no such kind", "pie", {"7"}},
      {"not_contains", "app", {"1", "2", "3", "4", "5", "6"}},
      {"gt", "100", {"3"}},  // money read as a number
      {"lt", "10", {"4"}},
      {"one_of",
       "apple\x01"
       "5",
       {"0", "4"}},
      {"one_of", "apple\x01", {"0", "1", "2"}},  // a blank picked: NULL and empty
      {"one_of", "", {"1", "2"}},
      {"Equals", "apple", {"0", "7"}},  // kind words are exact: an unknown word is contains
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.value);
    EXPECT_EQ(kept(con, cols, view_of({Op::Filter{"a", c.kind, c.value}})), c.rids);
  }
  // bad and good split the rows between them, blanks and NULL on the good side.
  const auto bad = kept(con, cols, view_of({Op::Filter{"a", "bad", "number"}}));
  const auto good = kept(con, cols, view_of({Op::Filter{"a", "good", "number"}}));
  EXPECT_EQ(bad.size() + good.size(), 8u);
  EXPECT_NE(std::find(bad.begin(), bad.end(), "0"), bad.end());
  EXPECT_NE(std::find(good.begin(), good.end(), "1"), good.end());
  EXPECT_NE(std::find(good.begin(), good.end(), "4"), good.end());
}

TEST(ViewRowsFilter, NaNAndInfinitiesAreNoNumbersToCompare) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'NaN'), (1, 'inf'), (2, '-Infinity'), (3, '7'), "
      "(4, '$Inf')) v(__rid, a)");
  const std::vector<std::string> cols = {"a"};
  EXPECT_EQ(kept(con, cols, view_of({Op::Filter{"a", "gt", "5"}})), std::vector<std::string>{"3"});
  EXPECT_EQ(kept(con, cols, view_of({Op::Filter{"a", "lt", "10"}})), std::vector<std::string>{"3"});
  const auto bad = kept(con, cols, view_of({Op::Filter{"a", "bad", "number"}}));
  EXPECT_EQ(bad, (std::vector<std::string>{"0", "1", "2", "4"}));
}

TEST(ViewRowsFilter, TailsAndDeletedRows) {
  const std::vector<std::string> cols = {"a"};
  EXPECT_EQ(row_filters(cols, view_of({})), "");
  EXPECT_EQ(rows_sql(cols, view_of({})), R"(SELECT * FROM (SELECT __rid, "a" FROM data) t)");
  EXPECT_EQ(row_filters(cols, view_of({Op::DeleteRows{{10, 2, 7}}})), " WHERE __rid NOT IN (2, 7, 10)");
  EXPECT_EQ(row_filters(cols, view_of({Op::Filter{"a", "equals", "x"}, Op::DeleteRows{{3}}})),
            R"( WHERE "a" = 'x' AND __rid NOT IN (3))");

  // Many deleted rows are read as a relation; the rows kept are the same.
  auto con = database("CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS a FROM range(300) r(i)");
  std::vector<state::RowId> odd;
  for (state::RowId i = 1; i < 300; i += 2) odd.push_back(i);
  const auto view = view_of({Op::DeleteRows{odd}});
  EXPECT_EQ(row_filters(cols, view).find("NOT IN (1, "), std::string::npos);
  const auto rest = kept(con, cols, view);
  ASSERT_EQ(rest.size(), 150u);
  EXPECT_EQ(rest.front(), "0");
  EXPECT_EQ(rest.back(), "298");
}

TEST(ViewRowsDedupe, SmallestRowIdStaysJudgedBeforeMasking) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'ann', 'x'), (1, 'bob', 'x'), (2, 'ann', 'y'), "
      "(3, 'bob', 'x'), (4, 'cy', 'x')) v(__rid, name, k)");
  const std::vector<std::string> cols = {"name", "k"};
  // Fully masked names all look alike; the dedupe still tells them apart.
  const auto masked = view_of({Op::Mask{"name", "full"}, Op::Dedupe{{"name"}}});
  EXPECT_EQ(kept(con, cols, masked), (std::vector<std::string>{"0", "1", "4"}));
  // An empty set means every visible column; two sets go under one QUALIFY.
  EXPECT_EQ(kept(con, cols, view_of({Op::Dedupe{{}}})), (std::vector<std::string>{"0", "1", "2", "4"}));
  const auto two = view_of({Op::Dedupe{{"name"}}, Op::Dedupe{{"k"}}});
  EXPECT_NE(row_filters(cols, two).find(" QUALIFY row_number() OVER (PARTITION BY \"__dk0_0\" ORDER BY __rid) = 1 AND "
                                        "row_number() OVER (PARTITION BY \"__dk1_0\" ORDER BY __rid) = 1"),
            std::string::npos);
  EXPECT_EQ(kept(con, cols, two), (std::vector<std::string>{"0"}));
  // A set of names the view does not define removes nothing.
  const auto none = view_of({Op::Dedupe{{"nope"}}});
  EXPECT_NE(row_filters(cols, none).find("PARTITION BY __rid"), std::string::npos);
  EXPECT_EQ(kept(con, cols, none).size(), 5u);

  // No reader of the row SQL sees a key, not even through SELECT *.
  auto rows = con.query("SELECT * FROM " + view_relation_sql(cols, masked).value_or("") + " ORDER BY __rid");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->names, (std::vector<std::string>{"__rid", "name", "k"}));
  for (const auto& row : rows->cells) EXPECT_NE(row[1].value_or(""), "ann");
}

TEST(ViewRowsOrder, NumbersThenTextNullsLastTiesByRowId) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'b', '03/02/2024'), (1, '10', '01/12/2023'), "
      "(2, NULL, NULL), (3, '$2', '15/01/2024'), (4, 'a', 'x'), (5, 'b', '03/02/2024'), (6, '9', NULL)) "
      "v(__rid, a, d)");
  const std::vector<std::string> cols = {"a", "d"};
  using L = std::vector<std::string>;
  EXPECT_EQ(ordered(con, cols, view_of({Op::Sort{"a", false}})), (L{"3", "6", "1", "4", "0", "5", "2"}));
  EXPECT_EQ(ordered(con, cols, view_of({Op::Sort{"a", true}})), (L{"1", "6", "3", "0", "5", "4", "2"}));
  // A date-formatted column sorts by its dates, not its text.
  const auto dated = view_of({Op::DateFormat{"d", "%d/%m/%Y", "dmy"}, Op::Sort{"d", false}});
  EXPECT_EQ(ordered(con, cols, dated), (L{"1", "3", "0", "5", "4", "2", "6"}));
  // Without a sort: row id order, or the moved rows' keys.
  EXPECT_EQ(order_expr(view_of({})), "__rid");
}

TEST(ViewRowsOrder, MovedRowKeysExactAndKeepingTheirOrder) {
  using M = Op::MoveRows;
  auto keys = [](std::vector<M> moves) {
    std::vector<std::string> out;
    for (const RowKey& k : row_keys(moves))
      out.push_back(std::to_string(k.rid) + (k.at_end ? "e" : "") + "=" + key_text(k.key));
    return out;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(keys({M{{5, 6}, 3}}), (L{"5=2.3333333333333335", "6=2.6666666666666665"}));
  EXPECT_EQ(keys({M{{5, 6}, std::nullopt}}), (L{"5e=0.3333333333333333", "6e=0.6666666666666666"}));
  EXPECT_EQ(keys({M{{5, 6}, std::nullopt}, M{{9}, std::nullopt}}),
            (L{"5e=0.3333333333333333", "6e=0.6666666666666666", "9e=1.1666666666666665"}));
  // Moving a row again replaces its entry; a move of nothing is skipped.
  EXPECT_EQ(keys({M{{5}, 3}, M{{}, 1}, M{{5}, 1}}), (L{"5=0.5"}));
  EXPECT_EQ(manual_order_expr(row_keys(std::vector<M>{M{{5}, 3}, M{{6}, std::nullopt}})),
            "CASE __rid WHEN 6 THEN 1 ELSE 0 END, CASE __rid WHEN 5 THEN 2.5 WHEN 6 THEN 0.5 ELSE CAST(__rid AS "
            "DOUBLE) END, __rid");

  auto con = database("CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS a FROM range(400) r(i)");
  const std::vector<std::string> cols = {"a"};
  // 200 moves before one row, each landing just before it, after the ones moved there earlier.
  std::vector<Op> ops;
  for (state::RowId i = 0; i < 200; ++i) ops.push_back(M{{200 + i}, 5});
  const auto order = ordered(con, cols, view_of(ops));
  ASSERT_EQ(order.size(), 400u);
  L expected = {"0", "1", "2", "3", "4"};
  for (int i = 0; i < 200; ++i) expected.push_back(std::to_string(200 + i));
  expected.push_back("5");
  EXPECT_EQ(L(order.begin(), order.begin() + 206), expected);
  // A row moved before a moved row lands just before it, after the unmoved row below it.
  const auto before_moved = ordered(con, cols, view_of({M{{300}, 3}, M{{301, 302}, 300}}));
  EXPECT_EQ(L(before_moved.begin(), before_moved.begin() + 7), (L{"0", "1", "2", "301", "302", "300", "3"}));
  // To the end, later moves further down.
  const auto ends = ordered(con, cols, view_of({M{{1, 0}, std::nullopt}, M{{2}, std::nullopt}}));
  EXPECT_EQ(L(ends.end() - 3, ends.end()), (L{"1", "0", "2"}));
}

TEST(ViewRowsHelpers, PickLiftingAndLikeEscaping) {
  const auto view =
      view_of({Op::Filter{"a", "one_of", "x"}, Op::Filter{"a", "equals", "y"}, Op::Filter{"b", "one_of", "z"}});
  const auto lifted = without_pick(view, "a");
  ASSERT_EQ(lifted.filters.size(), 2u);
  EXPECT_EQ(lifted.filters[0].kind, "equals");
  EXPECT_EQ(lifted.filters[1].col, "b");
  EXPECT_EQ(like_escape(R"(a\b%c_d'e)"), R"(a\\b\%c\_d''e)");
  auto con = words();
  auto hit = con.query("SELECT count(*) FROM t WHERE a ILIKE '%" + like_escape("%") + "%' ESCAPE '\\'");
  ASSERT_TRUE(hit) << hit.error();
  EXPECT_EQ(hit->scalar(), "1");
}

}  // namespace
}  // namespace zarnu::view
