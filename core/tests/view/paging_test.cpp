#include "view/paging.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dates/reading.hpp"
#include "engine/database.hpp"
#include "engine/money.hpp"
#include "support.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "support/env.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::database;
using view::test::view_of;

TEST(ViewPaging, ViewsThatReorderRowsOrLookUpAnotherTabNeedBuilding) {
  const auto with = [](std::vector<state::Computed> added) {
    state::View view;
    view.added = std::move(added);
    return view;
  };
  EXPECT_FALSE(needs_building(state::View{}));
  EXPECT_FALSE(needs_building(with({{"twice", "a * 2"}})));
  // Every page of such a view would read the whole snapshot of the other tab.
  EXPECT_TRUE(needs_building(with({{"twice", "a * 2"}, {"price", "(SELECT min_by(t.\"__zl_2\", t.__zarnu_pos) FROM "
                                                            "READ_PARQUET('/w/zarnu-lookup-1-ab.parquet') t "
                                                            "WHERE t.\"__zl_1\" = \"id\")"}})));
  state::View sorted;
  sorted.sort = state::Op::Sort{"a", false};
  EXPECT_TRUE(needs_building(sorted));
}

// Only a view whose every shown cell is a source cell or an edit reads the file's kept cells; each visible column
// maps to its source column's place.
TEST(ViewPaging, CellPositionsOnlyForViewsThatShowTheSourceCells) {
  const std::vector<std::string> cols = {"a", "b", "c"};
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::optional<std::vector<std::size_t>> places;
  };
  const std::vector<Case> cases = {
      {"plain", {}, std::vector<std::size_t>{0, 1, 2}},
      {"kept steps", {Op{Op::Edit{1, "b", "x"}}, Op{Op::DropColumn{"a"}}, Op{Op::MoveColumn{"c", 0}},
                      Op{Op::RenameColumn{"b", "bee"}}}, std::vector<std::size_t>{2, 1}},
      {"formula", {Op{Op::AddColumn{"d", "a || b", std::nullopt}}}, std::nullopt},
      {"mask", {Op{Op::Mask{"b", "stars"}}}, std::nullopt},
      {"filter", {Op{Op::Filter{"a", "eq", "1"}}}, std::nullopt},
      {"transform", {Op{Op::Clean{"a", "trim"}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    state::View view;
    for (const Op& op : c.ops) state::replay(view, op);
    EXPECT_EQ(cell_positions(cols, view), c.places) << c.what;
  }
}

TEST(ViewKey, EqualAndUnequal) {
  EXPECT_EQ(view_key(view_of({})), std::string("s\x01-\x02", 4));
  // The order masks or drops were made in does not matter; renames and colours are not in the key.
  EXPECT_EQ(
      view_key(view_of({Op::Mask{"a", "full"}, Op::Mask{"b", "hash"}, Op::DropColumn{"y"}, Op::DropColumn{"x"}})),
      view_key(view_of({Op::DropColumn{"x"}, Op::Mask{"b", "hash"}, Op::DropColumn{"y"}, Op::Mask{"a", "full"}})));
  EXPECT_EQ(view_key(view_of({Op::RenameColumn{"a", "b"}, Op::Highlight{"a", "equals", "1", "red", false}})),
            view_key(view_of({})));
  EXPECT_NE(view_key(view_of({Op::Clean{"a", "trim"}, Op::Clean{"a", "upper"}})),
            view_key(view_of({Op::Clean{"a", "upper"}, Op::Clean{"a", "trim"}})));
  // A mask is not a column move with the same texts.
  EXPECT_NE(view_key(view_of({Op::Mask{"a", "3"}})), view_key(view_of({Op::MoveColumn{"a", 3}})));
  // A column locked for its kind of personal data is part of what the view does, though no step says so.
  state::View locked = view_of({});
  locked.kind_locked.insert("a");
  EXPECT_NE(view_key(locked), view_key(view_of({})));
  EXPECT_NE(view_key(locked), view_key(view_of({Op::DropColumn{"a"}})));
  // Values holding the separator bytes cannot forge other entries.
  EXPECT_NE(view_key(view_of({Op::Edit{1, "a",
                                       std::string("x\x02"
                                                   "e\x01"
                                                   "2\x01"
                                                   "a\x01"
                                                   "y",
                                                   9)}})),
            view_key(view_of({Op::Edit{1, "a", "x"}, Op::Edit{2, "a", "y"}})));
  EXPECT_NE(view_key(view_of({Op::Filter{"a", "one_of", "p\x01q"}})),
            view_key(view_of({Op::Filter{"a", "one_of", std::string("p\x04\x01q")}})));
  EXPECT_NE(view_key(view_of({Op::Split{"a",
                                        ",",
                                        {"b\x03"
                                         "c"}}})),
            view_key(view_of({Op::Split{"a", ",", {"b", "c"}}})));
}

std::vector<std::string> ids(const Page& page) {
  std::vector<std::string> out;
  for (const PageRow& row : page) out.push_back(std::to_string(row.rid));
  return out;
}

TEST(ViewFetch, UnbuiltPages) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS a, CASE WHEN i % 5 = 0 THEN NULL ELSE "
      "'v' || i END AS b FROM range(1000) r(i)");
  const std::vector<std::string> cols = {"a", "b"};
  // No building needed: a row-id range, NULL as "".
  auto plain = fetch(con, cols, view_of({Op::Edit{11, "a", "edited"}}), 10, 3);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, (Page{{10, {"3", ""}}, {11, {"edited", "v11"}}, {12, {"5", "v12"}}}));
  auto past = fetch(con, cols, view_of({}), 1000, 256);
  ASSERT_TRUE(past) << past.error();
  EXPECT_TRUE(past->empty());
  // All columns dropped: rows with no texts.
  auto none = fetch(con, cols, view_of({Op::DropColumn{"a"}, Op::DropColumn{"b"}}), 0, 2);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, (Page{{0, {}}, {1, {}}}));

  // A filter needs building: read in order, but only the first positions.
  const auto sorted = view_of({Op::Filter{"a", "equals", "3"}, Op::Sort{"b", true}});
  auto first = fetch(con, cols, sorted, 0, 3);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"997", "983", "976"}));  // 990 has no b: last
  auto cut = fetch(con, cols, sorted, 100, 1000);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->size(), 43u);  // 143 rows with a = 3
  auto far = fetch(con, cols, view_of({Op::Sort{"a", false}}), 600, 256);
  EXPECT_FALSE(far);
  auto one = fetch(con, cols, view_of({Op::Sort{"a", false}}), 600, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->size(), 1u);

  auto counted = count(con, cols, sorted);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, 143u);
  auto texts = str_rows(con, "SELECT a, b, 1 FROM t WHERE __rid IN (0, 1) ORDER BY __rid", 2);
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(*texts, (std::vector<std::vector<std::string>>{{"0", ""}, {"1", "v1"}}));
  auto empty = str_rows(con, "SELECT a FROM t LIMIT 2", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::vector<std::vector<std::string>>{{}, {}}));
}

// A million rows: every page of each built view equals the same positions of a reference query.
TEST(ViewMaterialize, PagesMatchTheReference) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, ((i * 7919) % 100003)::VARCHAR AS num, "
      "'w' || ((i * 31) % 5000) AS txt, (i % 20)::VARCHAR AS grp FROM range(1000000) r(i)");
  const std::vector<std::string> cols = {"num", "txt", "grp"};
  struct Case {
    const char* name;
    state::View view;
  };
  const std::vector<Case> cases = {
      {"sorted by text", view_of({Op::Sort{"txt", true}, Op::DropColumn{"grp"}})},
      {"filtered", view_of({Op::Filter{"txt", "contains", "w12"}, Op::DeleteRows{{12, 13, 500000}}})},
      {"deduped", view_of({Op::Dedupe{{"txt", "grp"}}, Op::Sort{"num", false}})},
  };
  std::mt19937_64 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = materialize(con, cols, c.view, "__view_1");
    ASSERT_TRUE(built) << built.error();
    auto rows = view_sql(cols, c.view);
    ASSERT_TRUE(rows);
    const auto visible = visible_cols(cols, c.view);
    const std::string reference =
        "SELECT __rid, " + select_list(cols, c.view) + " FROM (" + *rows + ") t" + where_order(c.view, cols).second;
    auto all = con.query("SELECT count(*) FROM (" + reference + ")");
    ASSERT_TRUE(all);
    EXPECT_EQ(std::to_string(*built), all->scalar().value_or(""));
    std::vector<std::uint64_t> starts = {0, *built > 256 ? *built - 256 : 0};
    for (int i = 0; i < 6; ++i) starts.push_back(rng() % *built);
    for (std::uint64_t start : starts) {
      auto page = fetch_at(con, "__view_1", visible, start, 256);
      ASSERT_TRUE(page) << page.error();
      auto want = str_rows(con, reference + " LIMIT 256 OFFSET " + std::to_string(start), visible.size() + 1);
      ASSERT_TRUE(want) << want.error();
      ASSERT_EQ(page->size(), want->size()) << start;
      for (std::size_t r = 0; r < page->size(); ++r) {
        std::vector<std::string> got = {std::to_string((*page)[r].rid)};
        got.insert(got.end(), (*page)[r].cells.begin(), (*page)[r].cells.end());
        ASSERT_EQ(got, (*want)[r]) << "position " << start + r;
      }
    }
    auto past = fetch_at(con, "__view_1", visible, *built, 256);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->empty());
  }
}

// Seeded random columns of every kind a sort meets (plain numbers, money texts, dates, words, blanks, NULLs and
// many ties): every built page and the first unbuilt positions, sorted each way by each column and filtered, hold
// the rows and cells of the view's own SQL in its full order, also where the build leaves out or shortens the
// number reading (a column of words) and where an edit or an added row brings a number in.
TEST(ViewMaterialize, RandomColumnsOfEveryKindKeepTheirOrder) {
  std::mt19937_64 rng(104);
  const std::vector<std::string> pool = {"",      "12",   "-3.5", "007",     "$1,234.50", "(1,000)", "€ 12",
                                         "1e3",   "nan",  "inf",  "abc",     "Abc",       "b",       "12 apples",
                                         "2024-01-05", "05/01/2024", "2023-12-31", "1,5", "  7 ", "£0.99"};
  // Per column: the values it draws from (besides NULL and ties of small whole numbers where numbers belong).
  struct Kind {
    std::string name;
    std::vector<std::string> values;
    bool whole;  // also draws small whole numbers
  };
  const std::vector<Kind> kinds = {
      {"a", pool, true},
      {"b", pool, true},
      {"d", pool, true},
      {"w", {"", "abc", "Abc", "b", "nan", "inf", "Infinity", "a b", "x-1", "z 12"}, false},
      {"p", {"", "12", "-3.5", "007", "1e3", "nan", "-inf", "  7 ", "0.50", "12.0"}, true},
      {"m", {"", "$1,234.50", "(1,000)", "€ 12", "£0.99", "12", "1,5", "x"}, true},
  };
  std::string values;
  for (int i = 0; i < 600; ++i) {
    values += (i ? ", (" : "(") + std::to_string(i);
    for (const Kind& kind : kinds) {
      const auto pick = rng() % (kind.values.size() + 2);
      values += pick == kind.values.size() ? ", NULL"
                : pick > kind.values.size()
                    ? ", '" + (kind.whole ? std::to_string(rng() % 50) : kind.values[rng() % kind.values.size()]) + "'"
                    : ", " + engine::quote_literal(kind.values[pick]);
    }
    values += ")";
  }
  auto con = database(
      "CREATE TABLE t AS SELECT col0::BIGINT AS __rid, col1 AS a, col2 AS b, col3 AS d, col4 AS w, col5 AS p, col6 "
      "AS m FROM (VALUES " +
      values + ")");
  const std::vector<std::string> cols = {"a", "b", "d", "w", "p", "m"};
  struct Case {
    std::string name;
    state::View view;
    SortFacts facts;    // what the build reads from the sorted column
    std::string order;  // the sort's whole order: a date reading, the number reading with money, the text, the id
  };
  const auto whole = [](const std::string& col, bool desc, const std::string& date = "") {
    const std::string dir = desc ? " DESC NULLS LAST, " : " ASC NULLS LAST, ";
    const std::string q = engine::quote_ident(col);
    return (date.empty() ? "" : "try_strptime(" + q + ", " + dates::pattern_sql(date) + ")" + dir) +
           engine::money_expr(col) + dir + q + dir + "__rid";
  };
  const SortFacts everything{}, none{false};
  std::vector<Case> cases;
  for (const auto& [col, facts] : std::vector<std::pair<std::string, SortFacts>>{
           {"a", everything}, {"b", everything}, {"d", everything}, {"w", none}, {"p", everything}, {"m", everything}})
    for (bool desc : {false, true}) {
      cases.push_back({col + (desc ? " desc" : " asc"), view_of({Op::Sort{col, desc}}), facts, whole(col, desc)});
      cases.push_back({col + " filtered", view_of({Op::Filter{"b", "contains", "1"}, Op::Sort{col, desc}}), facts,
                       whole(col, desc)});
    }
  cases.push_back({"a date format", view_of({Op::DateFormat{"d", "%Y-%m-%d", "ymd"}, Op::Sort{"d", false}}),
                   everything, whole("d", false, "%Y-%m-%d")});
  // What the view shows, not what the file holds, decides: an edit, an added row or a mask changes the facts.
  cases.push_back({"money edited into plain numbers", view_of({Op::Edit{5, "p", "$3"}, Op::Sort{"p", false}}),
                   everything, whole("p", false)});
  cases.push_back({"a number edited into words", view_of({Op::Edit{7, "w", "4"}, Op::Sort{"w", true}}), everything,
                   whole("w", true)});
  cases.push_back({"an added row of money",
                   view_of({Op::AddRows{{{"", "", "", "$2"}}, {}, std::nullopt}, Op::Sort{"w", false}}), everything,
                   whole("w", false)});
  cases.push_back({"masked words", view_of({Op::Mask{"w", "first"}, Op::Sort{"w", false}}), none,
                   whole("w", false)});
  for (const auto& [name, view, facts, order] : cases) {
    SCOPED_TRACE(name);
    auto read = sort_facts(con, cols, view);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, facts);
    auto rows = view_sql(cols, view);
    ASSERT_TRUE(rows) << rows.error();
    const auto visible = visible_cols(cols, view);
    const std::string reference =
        "SELECT __rid, " + select_list(cols, view) + " FROM (" + *rows + ") t ORDER BY " + order;
    auto want = str_rows(con, reference, visible.size() + 1);
    ASSERT_TRUE(want) << want.error();
    auto as_rows = [](const Page& page) {
      std::vector<std::vector<std::string>> out;
      for (const PageRow& row : page) {
        out.push_back({std::to_string(row.rid)});
        out.back().insert(out.back().end(), row.cells.begin(), row.cells.end());
      }
      return out;
    };
    auto unbuilt = fetch(con, cols, view, 0, UNBUILT_READ_LIMIT);
    ASSERT_TRUE(unbuilt) << unbuilt.error();
    const std::vector<std::vector<std::string>> head(want->begin(),
                                                     want->begin() + std::min<std::size_t>(want->size(), UNBUILT_READ_LIMIT));
    EXPECT_EQ(as_rows(*unbuilt), head);
    auto built = materialize(con, cols, view, "__view_1");
    ASSERT_TRUE(built) << built.error();
    auto pages = fetch_at(con, "__view_1", visible, 0, *built + 1);
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_EQ(as_rows(*pages), *want);
  }
}

// Many edits of a column are joined on the row id; what every reader sees equals the same edits written into the
// table, with a masked column, a formula, a column with few edits and an edit to "", sorted by the edited column.
TEST(ViewMaterialize, ManyEditsReadAsTheEditedTable) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, CASE WHEN i % 9 = 0 THEN NULL ELSE 'a' || (i % 50) END AS a, "
      "'b' || i AS b, (i % 4)::VARCHAR AS c, (i % 13)::VARCHAR AS g FROM range(1000) r(i); CREATE TABLE u AS "
      "SELECT * FROM t");
  const std::vector<std::string> cols = {"a", "b", "c", "g"};
  std::vector<Op> edited, plain;
  for (const Op& op : {Op{Op::Mask{"b", "last4"}}, Op{Op::AddColumn{"d", "g || '!'", std::nullopt}}}) {
    edited.push_back(op);
    plain.push_back(op);
  }
  std::string updates;
  for (state::RowId rid = 0; rid < 600; rid += 3) {
    const std::string value = rid % 30 == 0 ? "" : "e" + std::to_string(rid % 17);
    edited.push_back(Op::Edit{rid, "a", value});
    updates += "UPDATE u SET a = " + engine::quote_literal(value) + " WHERE __rid = " + std::to_string(rid) + "; ";
  }
  for (state::RowId rid = 900; rid < 1000; ++rid) {
    edited.push_back(Op::Edit{rid, "b", "secret" + std::to_string(rid)});
    updates += "UPDATE u SET b = 'secret" + std::to_string(rid) + "' WHERE __rid = " + std::to_string(rid) + "; ";
  }
  for (const state::RowId rid : {5, 6, 500}) {
    edited.push_back(Op::Edit{rid, "c", "z"});
    updates += "UPDATE u SET c = 'z' WHERE __rid = " + std::to_string(rid) + "; ";
  }
  ASSERT_TRUE(con.exec(updates));

  const auto sorted = [](std::vector<Op> ops) {
    ops.push_back(Op::Sort{"a", true});
    return view_of(ops);
  };
  // The same reads over the edited view on t and over the plain view on u (data swapped for each).
  auto read_all = [&](const state::View& view, const state::View& built) {
    std::vector<std::vector<std::string>> pages;
    auto texts = [](const Page& page) {
      std::vector<std::string> out;
      for (const PageRow& row : page) {
        std::string line = std::to_string(row.rid);
        for (const std::string& cell : row.cells) line += "|" + cell;
        out.push_back(line);
      }
      return out;
    };
    for (const std::uint64_t at : {0u, 100u, 744u}) {
      auto page = fetch(con, cols, view, at, 256);
      EXPECT_TRUE(page) << page.error();
      pages.push_back(texts(page.value_or(Page{})));
    }
    auto count = materialize(con, cols, built, "__view_5");
    EXPECT_TRUE(count) << count.error();
    auto page = fetch_at(con, "__view_5", visible_cols(cols, built), 0, 1000);
    EXPECT_TRUE(page) << page.error();
    pages.push_back(texts(page.value_or(Page{})));
    return pages;
  };
  const auto got = read_all(view_of(edited), sorted(edited));
  ASSERT_TRUE(con.exec("CREATE OR REPLACE VIEW data AS SELECT * FROM u"));
  const auto want = read_all(view_of(plain), sorted(plain));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].size(), i == 3 ? 1000u : 256u);
    EXPECT_EQ(got[i], want[i]);
  }
  // The edited cells carry through: an edit to "" reads as "", a masked edit is masked.
  EXPECT_EQ(got[0][0], "0||**|0|0|0!");
  EXPECT_EQ(got[0][3], "3|e3|**|3|3|3!");
  // The many edits are not one branch each, tested on every row.
  auto sql = view_sql(cols, view_of(edited));
  ASSERT_TRUE(sql);
  EXPECT_EQ(sql->find("WHEN 597 THEN"), std::string::npos);
  EXPECT_NE(sql->find("WHEN 500 THEN"), std::string::npos);
}

TEST(ViewMaterialize, ReplacesWhatTheNameHeld) {
  auto con = database("CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS a FROM range(10) r(i)");
  const std::vector<std::string> cols = {"a"};
  // The names held objects of the other kinds: each goes by its own.
  ASSERT_TRUE(con.exec(R"(CREATE TABLE "__view_2" (x INT); CREATE VIEW "__view_2_idx" AS SELECT 1 AS x; )"
                       R"(CREATE VIEW "__view_2_rows" AS SELECT 1 AS x;)"));
  auto first = materialize(con, cols, view_of({Op::Filter{"a", "lt", "5"}}), "__view_2");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 5u);
  auto again = materialize(con, cols, view_of({Op::Sort{"a", true}}), "__view_2");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 10u);
  auto page = fetch_at(con, "__view_2", cols, 0, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (Page{{9, {"9"}}, {8, {"8"}}}));
  auto rows_view = con.query("SELECT count(*) FROM information_schema.tables WHERE table_name = '__view_2_rows'");
  ASSERT_TRUE(rows_view);
  EXPECT_EQ(rows_view->scalar(), "0");
}

// A column named rowid hides the table's own row numbers, by which a built view's places are read.
TEST(ViewMaterialize, AColumnNamedRowidKeepsItsCellsAndPlaces) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, ((i * 7) % 10)::VARCHAR AS \"RowId\", 'b' || i AS b FROM "
      "range(10) r(i)");
  const std::vector<std::string> cols = {"RowId", "b"};
  const auto view = view_of({Op::Sort{"RowId", true}});
  auto built = materialize(con, cols, view, "__view_6");
  ASSERT_TRUE(built) << built.error();
  auto page = fetch_at(con, "__view_6", cols, 2, 3);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(*page, (Page{{1, {"7", "b1"}}, {8, {"6", "b8"}}, {5, {"5", "b5"}}}));
}

TEST(ViewMaterialize, InterruptedFromAnotherConnection) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, md5(i::VARCHAR) AS a, md5((i * 3)::VARCHAR) AS b FROM "
      "range(3000000) r(i)");
  const std::vector<std::string> cols = {"a", "b"};
  auto other = con.share();
  ASSERT_TRUE(other) << other.error();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    con.interrupt();
  });
  const auto view = view_of({Op::AddColumn{"c", "a || b", std::nullopt}, Op::Sort{"c", false}, Op::Dedupe{{"b"}}});
  auto built = materialize(con, cols, view, "__view_3");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, Failure::Kind::cancelled) << built.error();
}

// A built view stores cell texts only: neither the token key nor a formula reaches the database file.
TEST(ViewMaterialize, StoredObjectsHoldNoKeyNorFormula) {
  support::TempDir dir;
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  support::write_text(dir / "token.key", key);
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    const auto file = dir / "work.db";
    auto con = engine::open_db(support::test_env(), file);
    if (!con) return con.error();
    if (auto made = con->exec(
            "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'ann', 'x'), (1, 'bob', 'y')) v(__rid, name, ssn); "
            "CREATE VIEW data AS SELECT * FROM t;");
        !made)
      return made.error();
    const std::vector<std::string> cols = {"name", "ssn"};
    const auto view = view_of({Op::Mask{"ssn", "hash"}, Op::AddColumn{"f", "lower(name) || 'zq' || 'qz'", std::nullopt},
                               Op::Sort{"f", false}});
    auto built = materialize(*con, cols, view, "__view_4");
    if (!built) return built.error().text;
    auto page = fetch_at(*con, "__view_4", visible_cols(cols, view), 0, 2);
    if (!page || page->size() != 2 || page->front().cells.size() != 3) return "no page";
    if (page->front().cells[2] != "annzqqz") return "formula value: " + page->front().cells[2];
    if (page->front().cells[1].size() != 16) return "not hashed: " + page->front().cells[1];
    std::string stored;
    auto read_files = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (!entry.is_regular_file() || entry.path().filename() == "token.key") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        stored.append(std::istreambuf_iterator<char>(in), {});
      }
    };
    read_files();  // the WAL before a checkpoint
    if (auto ok = con->exec("CHECKPOINT"); !ok) return ok.error();
    read_files();
    if (stored.find("'zq' || 'qz'") != std::string::npos) return "formula stored";
    if (stored.find(key) != std::string::npos) return "key stored";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::view
