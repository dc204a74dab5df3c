/*
 * Checks how a view's recorded operations become one SELECT over the data, in two ways. The Sql
 * tests compare the generated text, which fixes quoting, column order and the shape of the CASE
 * expressions for edits and fills. The Run tests build a small table, execute the SQL and compare
 * cells, which shows how steps combine when several touch the same value. Row ids tie the two
 * together, since edits, fills, windows and added rows are addressed by __rid.
 */
#include "view/projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/split_piece.hpp"
#include "support.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::cells;
using view::test::database;
using view::test::view_of;
using Table = std::vector<std::vector<std::string>>;

// A failure is recorded without stopping the test, and the caller goes on with an empty string, so
// later mismatches can follow from the first one.
std::string base(std::span<const std::string> cols, const state::View& view, const BaseOptions& more = {}) {
  auto sql = base_sql_with(cols, view, {}, more);
  EXPECT_TRUE(sql) << sql.error();
  return sql.value_or("");
}

TEST(ViewProjectionSql, TextOfViewsThatMaskNothing) {
  const std::vector<std::string> cols = {"a", "b"};
  EXPECT_EQ(base(cols, view_of({})), R"(SELECT __rid, "a", "b" FROM data)");
  // Dropped columns are still projected; a repeated source name once.
  EXPECT_EQ(base({{"a", "b", "a"}}, view_of({Op::DropColumn{"a"}, Op::DropColumn{"b"}})),
            R"(SELECT __rid, "a", "b" FROM data)");
  // A computed column or split part named like a source column is not projected again.
  EXPECT_EQ(base(cols, view_of({Op::AddColumn{"a", "1", std::nullopt}, Op::Split{"b", ",", {"b", "c"}}})),
            R"(SELECT __rid, "a", "b", )" + engine::split_rest_of(R"("b")", ",", 1) + R"( AS "c" FROM data)");
  // A double quote is doubled inside an identifier, a single quote inside a literal. The edited
  // column keeps its own name through AS.
  const std::vector<std::string> quoted = {"we\"ird"};
  EXPECT_EQ(base(quoted, view_of({Op::Edit{4, "we\"ird", "it's"}, Op::AddColumn{"n\"ew", "1", std::nullopt}})),
            R"(SELECT __rid, CASE __rid WHEN 4 THEN 'it''s' ELSE "we""ird" END AS "we""ird", )"
            R"(CAST((1) AS VARCHAR) AS "n""ew" FROM data)");
  auto extra = base_sql_with(cols, view_of({}), std::vector<std::string>{"1 AS one"});
  EXPECT_EQ(extra.value_or(""), R"(SELECT __rid, "a", "b", 1 AS one FROM data)");
  EXPECT_EQ(base_relation(cols, view_of({})).value_or(""), R"((SELECT __rid, "a", "b" FROM data) t)");
}

TEST(ViewProjectionSql, OverlayAndFillText) {
  // The edits come as rows 9 then 2 but are written in ascending row id, and the edit of b stays
  // out of the CASE for a.
  const state::View view = view_of({Op::Edit{9, "a", "x"}, Op::Edit{2, "a", "y"}, Op::Edit{5, "b", "z"}});
  EXPECT_EQ(edit_case("a", "e", view), "CASE __rid WHEN 2 THEN 'y' WHEN 9 THEN 'x' ELSE e END");
  EXPECT_EQ(edit_case("c", "e", view), "e");
  EXPECT_EQ(fill_expr("e", Op::FillDown{"a", {{3, 3, 0}, {5, 7, 1}}, 4, "it's", "copy"}),
            "CASE WHEN __rid = 3 OR __rid BETWEEN 5 AND 7 THEN 'it''s' ELSE e END");
  // The third number of a range counts the rows filled before it, so the series runs on across the
  // gap: row 3 gives 7 + (0 + 3 - 3 + 1) = 8, row 5 gives 7 + (1 + 5 - 5 + 1) = 9 and row 7 gives
  // 11.
  EXPECT_EQ(fill_expr("e", Op::FillDown{"a", {{3, 3, 0}, {5, 7, 1}}, 4, "7", "increment"}),
            "CASE WHEN __rid = 3 THEN CAST(CAST('7' AS HUGEINT) + (0 + __rid - 3 + 1) AS VARCHAR) WHEN __rid "
            "BETWEEN 5 AND 7 THEN CAST(CAST('7' AS HUGEINT) + (1 + __rid - 5 + 1) AS VARCHAR) ELSE e END");
  EXPECT_EQ(fill_expr("e", Op::FillDown{"a", {}, 0, "7", "copy"}), "e");
  EXPECT_EQ(fill_expr("e", Op::Edit{1, "a", "x"}), "e");
  EXPECT_EQ(apply_transform("e", Op::Sort{"a", false}), "e");
}

// A small file: ids 0 to 5 in column a, text in b.
engine::Connection six_rows() {
  return database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, CAST(i AS VARCHAR) AS a, 'b' || i AS b FROM range(6) r(i)");
}

TEST(ViewProjectionRun, EditsBeatFillsAndLaterFillsWin) {
  auto con = six_rows();
  const std::vector<std::string> cols = {"a", "b"};
  // Row 3 lies in both fills and takes the later one, 10 + (0 + 3 - 3 + 1) = 11. Row 4 would be
  // 12, but the edit replaces it.
  const state::View view = view_of({
      Op::FillDown{"a", {{1, 4, 0}}, 4, "early", "copy"},
      Op::FillDown{"a", {{3, 5, 0}}, 3, "10", "increment"},
      Op::Edit{4, "a", "edited"},
  });
  EXPECT_EQ(cells(con, "SELECT a FROM " + base_relation(cols, view).value_or("") + " ORDER BY __rid"),
            (Table{{"0"}, {"early"}, {"early"}, {"11"}, {"edited"}, {"13"}}));

  // A window of row ids reads only its rows, with only the edits and fills inside it written out.
  const std::string page = base(cols, view, BaseOptions{{}, RowWindow{3, 5}});
  EXPECT_EQ(page.find("WHEN 4 THEN"), page.find("WHEN 4 THEN 'edited'"));
  // The first fill reaches rows 1 and 2 outside the window, so its full range must not be written.
  EXPECT_EQ(page.find("BETWEEN 1 AND 4"), std::string::npos) << page;
  EXPECT_EQ(cells(con, "SELECT __rid, a FROM (" + page + ") ORDER BY __rid"), (Table{{"3", "11"}, {"4", "edited"}}));
  // The only edit is on row 1, outside the window, so a is read as a plain column. The window's
  // end is exclusive.
  const std::string none = base(cols, view_of({Op::Edit{1, "a", "x"}}), BaseOptions{{}, RowWindow{3, 5}});
  EXPECT_EQ(none, R"(SELECT __rid, "a", "b" FROM data WHERE __rid >= 3 AND __rid < 5)");
}

TEST(ViewProjectionRun, ReplaceWithoutColumnReachesEveryColumn) {
  auto con = six_rows();
  const std::vector<std::string> cols = {"a", "b"};
  const state::View view = view_of({
      Op::AddColumn{"c", "b || '-x'", std::nullopt},
      Op::Split{"b", "1", {"b_left", "b_right"}},
      Op::Replace{std::nullopt, "b", "B", true, false},
  });
  EXPECT_EQ(
      cells(con, "SELECT a, b, c, b_left, b_right FROM " + base_relation(cols, view).value_or("") + " WHERE __rid = 1"),
      (Table{{"1", "B1", "B1-x", "B", ""}}));
}

TEST(ViewProjectionRun, AddedRowsPaddedCutAndMany) {
  auto con = six_rows();
  const std::vector<std::string> cols = {"a", "b"};
  // With two columns in the table, the first row gets an empty b and the second loses its third
  // value.
  const state::View view = view_of({Op::AddRows{{{"only a"}, {"x", "it's", "cut"}}, {}, std::nullopt}});
  EXPECT_EQ(cells(con, "SELECT __rid, a, b FROM " + base_relation(cols, view).value_or("") + " WHERE __rid > 5"),
            (Table{{"1125899906842624", "only a", ""}, {"1125899906842625", "x", "it's"}}));

  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back({std::to_string(i), "r"});
  const state::View many = view_of({Op::AddRows{rows, {}, std::nullopt}, Op::Mask{"b", "full"}});
  // The first added row has the base id itself, so the last of 5000 has the base plus 4999.
  EXPECT_EQ(cells(con, "SELECT count(*), max(__rid), min(b) FROM " + base_relation(cols, many).value_or("")),
            (Table{{"5006", std::to_string(state::ADDED_ROW_BASE + 4999), "*"}}));
}

TEST(ViewProjectionRun, MaskedColumnsFilterAndCarryTheirClearValueApart) {
  auto con = six_rows();
  const std::vector<std::string> cols = {"a", "b"};
  // Row 2 goes from secret to SECRET to S*****. Steps after the mask see the masked text: c
  // appends a to it, and the split on * gives S and the four stars left after the first.
  const state::View view = view_of({
      Op::Edit{2, "b", "secret"},
      Op::Clean{"b", "upper"},
      Op::Mask{"b", "first"},
      Op::AddColumn{"c", "b || a", std::nullopt},
      Op::Split{"b", "*", {"p", "q"}},
  });
  const std::string sql = base(cols, view, BaseOptions{{{"__dk0_0", "b", false, nullptr}}, std::nullopt});
  // The filter reads the masked value under the column's own name.
  EXPECT_EQ(cells(con, "SELECT __rid, b, c, p, q, __dk0_0 FROM (" + sql + ") WHERE b = 'S*****' ORDER BY __rid"),
            (Table{{"2", "S*****", "S*****2", "S", "****", "SECRET"}}));
  // Another view's masked value, built from the clear value inside: a step that changes only what is hidden.
  const state::View more = view_of({
      Op::Edit{2, "b", "secret"},
      Op::Clean{"b", "upper"},
      Op::Mask{"b", "first"},
      Op::Replace{"b", "E", "-", true, false},
  });
  // The replace comes after the mask yet works on the clear value: SECRET becomes S-CR-T, which
  // masks to the same S*****. The true flag asks for the masked result, where false above gave the
  // clear one.
  const std::string changed = base(cols, view, BaseOptions{{{"__ac0", "b", true, &more}}, std::nullopt});
  EXPECT_EQ(cells(con, "SELECT b, __ac0 FROM (" + changed + ") WHERE __rid IN (2, 3) ORDER BY __rid"),
            (Table{{"S*****", "S*****"}, {"B*", "B*"}}));
  // Only the carried column's name differs from the accepted request above, and this one is
  // refused.
  EXPECT_FALSE(base_sql_with(cols, view, {}, BaseOptions{{{"clear", "b", false, nullptr}}, std::nullopt}));
}

TEST(ViewProjectionRun, FormulasReadMaskedComputedValuesAndDepthEnds) {
  auto con = six_rows();
  const std::vector<std::string> cols = {"a", "b"};
  const state::View view = view_of({
      Op::AddColumn{"m", "b || 'z'", std::nullopt},
      Op::Mask{"m", "first"},
      Op::AddColumn{"c", "M || \"m\" || '!'", std::nullopt},
      // A masked name nothing defines reads as NULL in a formula.
      Op::Mask{"ghost", "full"},
      Op::AddColumn{"g", "coalesce(GHOST, 'none')", std::nullopt},
  });
  EXPECT_EQ(cells(con, "SELECT m, c, g FROM " + base_relation(cols, view).value_or("") + " WHERE __rid = 1"),
            (Table{{"b**", "b**b**!", "none"}}));

  // Split parts built on split parts: the ninth is past the depth where values are built.
  std::vector<Op> chain;
  std::string from = "a";
  for (int i = 1; i <= 9; ++i) {
    const std::string part = "s" + std::to_string(i);
    chain.push_back(Op::Split{from, "-", {part}});
    from = part;
  }
  const state::View deep = view_of(chain);
  EXPECT_TRUE(plain_expr("s8", cols, deep, 0).value_or(std::nullopt));
  // A failed call would yield the text "built" and fail this check, so it passes only when the
  // call succeeds with no expression.
  EXPECT_FALSE(plain_expr("s9", cols, deep, 0).value_or("built"));
  // A split whose part has its own source's name ends the same way instead of recursing without
  // end.
  EXPECT_FALSE(plain_expr("s1", cols, view_of({Op::Split{"s1", "-", {"s1"}}}), 0).value_or("built"));
  const std::string sql = base(cols, deep);
  EXPECT_NE(sql.find(R"(AS "s8")"), std::string::npos);
  EXPECT_EQ(sql.find(R"("s9")"), std::string::npos);
  EXPECT_EQ(cells(con, "SELECT s8 FROM (" + sql + ") WHERE __rid = 2"), (Table{{"2"}}));
}

}  // namespace
}  // namespace zarnu::view
