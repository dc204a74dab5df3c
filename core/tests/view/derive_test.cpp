#include "view/derive.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::database;
using view::test::view_of;

const std::vector<std::string> COLS = {"a", "b", "c", "d"};

TEST(ViewReuse, EveryKindOfStepOverASortedFilteredView) {
  // Sorted by a, filtered on b, deduped on d: a cell step elsewhere keeps the rows where they are.
  const state::View before =
      view_of({Op::Sort{"a", false}, Op::Filter{"b", "equals", "x1"}, Op::Dedupe{{"d"}}, Op::Mask{"d", "full"}});
  struct Case {
    Op step;
    Reuse want;
  };
  const std::vector<Case> cases = {
      {Op::Filter{"c", "contains", "v"}, Reuse::build},
      {Op::Unfilter{0}, Reuse::build},
      {Op::Sort{"c", true}, Reuse::build},
      {Op::Unsort{}, Reuse::build},
      {Op::Edit{3, "c", "new"}, Reuse::cells},
      {Op::Edit{3, "a", "new"}, Reuse::build},
      {Op::Edit{3, "b", "new"}, Reuse::build},
      {Op::Edit{3, "d", "new"}, Reuse::build},
      {Op::DropColumn{"c"}, Reuse::build},
      {Op::AddColumn{"e", "c || 'x'", std::nullopt}, Reuse::build},
      {Op::Fill{"c", {{1, "p"}, {2, "q"}}}, Reuse::cells},
      {Op::Fill{"a", {{1, "p"}}}, Reuse::build},
      {Op::Mask{"c", "full"}, Reuse::build},
      {Op::Unmask{"d"}, Reuse::build},
      {Op::Replace{"c", "v", "w", false, false}, Reuse::cells},
      {Op::Replace{std::nullopt, "v", "w", false, false}, Reuse::build},
      {Op::Standardize{"c", {{"v1", "one"}}}, Reuse::cells},
      {Op::Standardize{"b", {{"x1", "x2"}}}, Reuse::build},
      {Op::Clean{"c", "upper"}, Reuse::cells},
      {Op::Clean{"a", "upper"}, Reuse::build},
      {Op::ToNumber{"c", "blank"}, Reuse::cells},
      {Op::FixBad{"c", "number", "0"}, Reuse::cells},
      {Op::DateFormat{"c", "%Y-%m-%d", "%d/%m/%Y"}, Reuse::cells},
      {Op::Dedupe{{"c"}}, Reuse::build},
      {Op::DedupeNear{{"c"}, {4, 5}}, Reuse::build},
      {Op::DeleteRows{{4}}, Reuse::build},
      {Op::Split{"c", " ", {"c1", "c2"}}, Reuse::build},
      {Op::Paste{{{1, "c", "p"}, {9, "c", "q"}}, {}}, Reuse::cells},
      {Op::Paste{{{1, "c", "p"}, {9, "a", "q"}}, {}}, Reuse::build},
      {Op::Paste{{{1, "c", "p"}}, {{"n", "x1", "m", "o"}}}, Reuse::build},
      {Op::FillDown{"c", {{1, 40, 0}}, 40, "f", "copy"}, Reuse::cells},
      {Op::FillDown{"b", {{1, 40, 0}}, 40, "x1", "copy"}, Reuse::build},
      {Op::AddRows{{{"n", "x1", "m", "o"}}, {}, std::nullopt}, Reuse::build},
      {Op::RenameColumn{"c", "see"}, Reuse::same},
      {Op::MoveColumn{"c", 0}, Reuse::build},
      {Op::MoveRows{{4}, std::nullopt}, Reuse::build},
      {Op::Highlight{"c", "equals", "v", "red", false}, Reuse::same},
      {Op::Paint{{1}, {"c"}, "blue"}, Reuse::same},
      {Op::Unhighlight{"c", std::nullopt, std::nullopt}, Reuse::same},
  };
  std::set<std::size_t> kinds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.compact());
    kinds.insert(c.step.index());
    EXPECT_EQ(reuse_of(COLS, before, c.step), c.want);
    state::View after = before.clone();
    state::replay(after, c.step);
    // The steps that keep the view are exactly those that leave its key.
    EXPECT_EQ(c.want == Reuse::same, view_key(after) == view_key(before));
  }
  EXPECT_EQ(kinds.size(), std::variant_size_v<Op::Variant>) << "every kind of step is decided";
}

TEST(ViewReuse, WhatTheRowsReadDecides) {
  struct Case {
    const char* name;
    state::View before;
    Op step;
    Reuse want;
  };
  const std::vector<Case> cases = {
      // A replace in every column touches no column when no column decides the rows.
      {"deleted rows only", view_of({Op::DeleteRows{{2}}}), Op::Replace{std::nullopt, "v", "w", false, false},
       Reuse::cells},
      // A formula or a split part may read any column.
      {"sorted by a formula", view_of({Op::AddColumn{"e", "c || 'x'", std::nullopt}, Op::Sort{"e", false}}),
       Op::Edit{1, "a", "z"}, Reuse::build},
      {"filtered on a split part", view_of({Op::Split{"c", " ", {"c1", "c2"}}, Op::Filter{"c1", "equals", "v"}}),
       Op::Clean{"d", "trim"}, Reuse::build},
      {"deduped on every column", view_of({Op::Dedupe{{}}}), Op::Edit{1, "a", "z"}, Reuse::build},
      {"formula shown, sorted by a", view_of({Op::AddColumn{"e", "c || 'x'", std::nullopt}, Op::Sort{"a", false}}),
       Op::Edit{1, "c", "z"}, Reuse::cells},
      {"moved rows", view_of({Op::MoveRows{{5}, 1}}), Op::Clean{"a", "upper"}, Reuse::cells},
  };
  for (const Case& c : cases) EXPECT_EQ(reuse_of(COLS, c.before, c.step), c.want) << c.name;
}

// Every cell of a built view by position, read a page at a time.
std::vector<PageRow> pages(engine::Connection& con, const std::string& name, const std::vector<std::string>& visible,
                           std::uint64_t rows) {
  std::vector<PageRow> out;
  for (std::uint64_t at = 0; at < rows + 1; at += 500) {
    auto page = fetch_at(con, name, visible, at, 500);
    EXPECT_TRUE(page) << page.error();
    if (!page) return out;
    out.insert(out.end(), page->begin(), page->end());
  }
  return out;
}

// A step tree walked at random: each step's view is kept, made from its parent's built view when the step
// allows, else built; each view, when made, equals a full build of its step page for page, row for row.
TEST(ViewDerive, RandomStepsMatchAFullBuildOfEachStep) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, 'k' || ((i * 7) % 40) AS a, 'x' || (i % 4) AS b, "
      "CASE WHEN i % 11 = 0 THEN NULL ELSE ' v' || i || ' ' END AS c, 'd' || (i % 9) AS d FROM range(1500) r(i)");
  // Small tables: one thread answers sooner than many on a loaded machine.
  ASSERT_TRUE(con.exec("SET threads = 1"));
  struct Node {
    int parent = -1;
    std::optional<Op> op;
    state::View view;
    std::optional<Built> built;
    std::optional<Page> first = std::nullopt;  // its first page, read once or patched from its parent's
  };
  std::vector<Node> nodes(1);
  std::size_t current = 0, seq = 0, derived = 0, in_view = 0, patched_pages = 0;
  std::mt19937 rng(20261227);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto rid = [&] { return static_cast<state::RowId>(pick(1600)); };  // some past the end
  const std::vector<std::string> cols = COLS;
  auto random_op = [&](const state::View& view) -> Op {
    const std::string col = cols[pick(cols.size())];
    // Mostly cell steps, over views mostly sorted or filtered by a or b.
    const std::string shaping = pick(3) ? cols[pick(2)] : col;
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        return Op::Edit{rid(), col, pick(3) ? "e" + std::to_string(pick(99)) : std::string()};
      case 5:
      case 6: {
        Op::Paste paste;
        for (std::size_t i = 0, n = 1 + pick(40); i < n; ++i)
          paste.cells.emplace_back(rid(), cols[pick(2) + 2], "p" + std::to_string(i));
        return paste;
      }
      case 7:
        return Op::Fill{col, {{rid(), "f"}, {rid(), "g"}}};
      case 8: {
        const state::RowId first = rid();
        return Op::FillDown{col, {{first, first + 200, 0}}, 201, "7", pick(2) ? "copy" : "increment"};
      }
      case 9:
        return Op::Clean{col, pick(2) ? "trim" : "upper"};
      case 10:
        return Op::Replace{pick(3) ? std::optional<std::string>(col) : std::nullopt, "1", "one", false, false};
      case 11:
        return Op::Standardize{col, {{"x1", "one"}, {"k3", "three"}}};
      case 12:
      case 13:
        return Op::Sort{shaping, pick(2) == 0};
      case 14:
      case 15:
        return Op::Filter{shaping, "contains", std::to_string(pick(10))};
      case 16:
        return view.filters.empty() ? Op(Op::Unsort{}) : Op(Op::Unfilter{pick(view.filters.size())});
      case 17:
        return Op::Mask{col, "full"};
      case 18:
        return Op::AddColumn{"e" + std::to_string(pick(2)), "coalesce(c, '') || a", std::nullopt};
      default:
        return Op::DeleteRows{{rid(), rid()}};
    }
  };
  // The view of the current step, made the way a tab makes it.
  auto show = [&] {
    Node& node = nodes[current];
    if (node.built || !needs_building(node.view)) return;
    const std::string name = "__view_" + std::to_string(++seq);
    if (node.parent >= 0 && nodes[node.parent].built) {
      const Node& parent = nodes[node.parent];
      switch (reuse_of(cols, parent.view, *node.op)) {
        case Reuse::same:
          node.built = parent.built;
          return;
        case Reuse::cells: {
          // As a tab does: one statement when the step allows it, else derive.
          auto quick = derive_inline(con, cols, parent.view, *parent.built, *node.op, name);
          ASSERT_TRUE(quick) << quick.error() << " after " << node.op->compact();
          if (*quick) {
            node.built = **quick;
            ++in_view;
          } else {
            auto made = derive(con, cols, parent.view, *parent.built, *node.op, name);
            ASSERT_TRUE(made) << made.error() << " after " << node.op->compact();
            node.built = *made;
          }
          if (parent.first) node.first = patched(*parent.first, visible_cols(cols, node.view), *node.built);
          ++derived;
          return;
        }
        case Reuse::build:
          break;
      }
    }
    auto rows = materialize(con, cols, node.view, name);
    ASSERT_TRUE(rows) << rows.error();
    node.built = Built{name, std::nullopt, *rows, 0};
  };
  for (int move = 0; move < 200; ++move) {
    const std::size_t what = pick(10);
    if (what < 6 || nodes.size() < 3) {
      const Op op = nodes.size() == 1 ? Op(Op::Sort{"a", false}) : random_op(nodes[current].view);
      Node child{static_cast<int>(current), op, nodes[current].view.clone(), std::nullopt};
      state::replay(child.view, *child.op);
      nodes.push_back(std::move(child));
      current = nodes.size() - 1;
    } else if (what == 6 && nodes[current].parent >= 0) {
      current = static_cast<std::size_t>(nodes[current].parent);  // undo
    } else if (what == 7) {
      for (std::size_t i = nodes.size(); i-- > 0;)  // redo: the newest child
        if (nodes[i].parent == static_cast<int>(current)) {
          current = i;
          break;
        }
    } else {
      current = pick(nodes.size());  // a jump
    }
    const bool shown_before = nodes[current].built.has_value();
    ASSERT_NO_FATAL_FAILURE(show());
    const Node& node = nodes[current];
    // A kept view never changes: it was compared when it was made.
    if (!node.built || shown_before) continue;
    SCOPED_TRACE("move " + std::to_string(move) + ", step " + (node.op ? node.op->compact() : "origin"));
    const std::vector<std::string> visible = visible_cols(cols, node.view);
    auto rows = materialize(con, cols, node.view, "__view_full");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(node.built->rows, *rows);
    const std::vector<PageRow> full = pages(con, "__view_full", visible, *rows);
    ASSERT_EQ(pages(con, node.built->name, visible, *rows), full);
    // A page patched from the parent's is the full build's page; else the view's own is read and kept.
    Node& shown = nodes[current];
    const std::vector<PageRow> head(full.begin(), full.begin() + std::min<std::ptrdiff_t>(std::ssize(full), 300));
    if (shown.first) {
      ASSERT_EQ(*shown.first, head);
      ++patched_pages;
    } else {
      auto read = fetch_at(con, shown.built->name, visible, 0, 300);
      ASSERT_TRUE(read) << read.error();
      shown.first = *read;
    }
  }
  // The walk made enough views from their parents', in their views and patched, to mean something.
  EXPECT_GT(derived, 30u);
  EXPECT_GT(in_view, 10u);
  EXPECT_GT(patched_pages, 10u);
}

TEST(ViewDerive, AnEditIsAnOverlayAndManyChangedRowsATableOfTheirOwn) {
  auto con = database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, 'k' || (i % 7) AS a, 'v' || i AS c FROM range(60000) r(i)");
  const std::vector<std::string> cols = {"a", "c"};
  const state::View sorted = view_of({Op::Sort{"a", true}});
  auto rows = materialize(con, cols, sorted, "__view_1");
  ASSERT_TRUE(rows);
  const Built first{"__view_1", std::nullopt, *rows, 0};

  auto edited = derive(con, cols, sorted, first, Op::Edit{6, "c", "six"}, "__view_2");
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(*edited, (Built{"__view_2", "__view_1", 60000, 1, true, {{"c", {{6, "six"}}}}, {"c"}}));
  // An overlay's child reads the same base and carries the earlier change.
  state::View after = view_of({Op::Sort{"a", true}, Op::Edit{6, "c", "six"}});
  auto again = derive(con, cols, after, *edited, Op::Edit{13, "c", "thirteen"}, "__view_3");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->base, "__view_1");
  auto page = fetch_at(con, "__view_3", cols, 0, 3);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 3u);
  EXPECT_EQ((*page)[0].cells, (std::vector<std::string>{"k6", "six"}));
  EXPECT_EQ((*page)[1].cells, (std::vector<std::string>{"k6", "thirteen"}));
  // A row changed again holds its newest cells once.
  after = view_of({Op::Sort{"a", true}, Op::Edit{6, "c", "six"}, Op::Edit{13, "c", "thirteen"}});
  auto twice = derive(con, cols, after, *again, Op::Edit{6, "c", "again"}, "__view_5");
  ASSERT_TRUE(twice) << twice.error();
  page = fetch_at(con, "__view_5", cols, 0, 3);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 3u);
  EXPECT_EQ((*page)[0].cells, (std::vector<std::string>{"k6", "again"}));
  EXPECT_EQ((*page)[1].cells, (std::vector<std::string>{"k6", "thirteen"}));
  EXPECT_EQ((*page)[2].rid, 20u);

  Op::Paste many;
  for (state::RowId r = 0; r < OVERLAY_ROWS_MAX + 1; ++r) many.cells.emplace_back(r, "c", "p");
  auto table = derive(con, cols, sorted, first, many, "__view_4");
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->base, std::nullopt);
  auto kinds = view::test::cells(
      con, "SELECT table_name, table_type FROM information_schema.tables WHERE table_name LIKE '__view_4%' ORDER BY 1");
  EXPECT_EQ(kinds, (std::vector<std::vector<std::string>>{{"__view_4", "VIEW"}, {"__view_4_idx", "BASE TABLE"}}));
}

}  // namespace
}  // namespace zarnu::view
