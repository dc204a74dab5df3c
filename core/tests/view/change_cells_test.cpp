/*
 * Checks how many cells change_cells says a step would alter in a given view. The earlier steps
 * are folded into a view by view_of, and the step under test is passed separately, so the count
 * compares the view's values without and with that step. What counts is what the view shows: its
 * filters, deletions, dropped columns and masks all affect the number. Steps that cannot rewrite a
 * visible column are answered as zero without touching the database.
 */
#include "view/change_cells.hpp"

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

// a, b, c: "x" in a few cells, NULL and empty text among them.
engine::Connection letters() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'x', 'x1', 'y'), (1, 'x', NULL, 'x'), (2, 'z', '', 'z'), "
      "(3, 'xx', 'x', NULL)) v(__rid, a, b, c)");
}

// The 999 stands in for a failed count, so a table loop can go on to its next case and no expected
// number matches it by accident.
std::uint64_t changed(engine::Connection& con, const std::vector<std::string>& cols, const state::View& view, const Op& step) {
  auto n = change_cells(con, cols, view, step);
  EXPECT_TRUE(n) << n.error();
  return n.value_or(999);
}

TEST(ChecksChangeCells, StepsThatRewriteNoVisibleColumnRunNoQuery) {
  // No `data` here: any query would fail.
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  const std::vector<std::string> cols = {"a", "b"};
  // With b dropped, the replace and the date format on b below have no visible cell to rewrite,
  // even though b is still among the source columns.
  const state::View view = view_of({Op::DropColumn{"b"}});
  const std::vector<Op> steps = {
      Op::Sort{"a", false},
      Op::Filter{"a", "equals", "x"},
      Op::Mask{"a", "full"},
      Op::Split{"a", ",", {"p", "q"}},
      Op::Replace{"b", "x", "y", false, false},  // dropped
      Op::Clean{"nope", "upper"},                // no such column
      Op::DateFormat{"b", "%Y", "dmy"},
  };
  for (const Op& step : steps) {
    SCOPED_TRACE(step.compact());
    auto n = change_cells(*con, cols, view, step);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);
  }
}

TEST(ChecksChangeCells, CountsTheCellsThatDifferInTheRowsShown) {
  auto con = letters();
  const std::vector<std::string> cols = {"a", "b", "c"};
  // No column name means the replace runs over every visible column.
  const Op every = Op::Replace{std::nullopt, "x", "w", true, false};
  struct Case {
    std::string what;
    std::vector<Op> steps;
    Op step;
    std::uint64_t n;
  };
  // The filter leaves rows 0 and 1, giving two cells in a, x1 in b and x in c: 4. Deleting rows 0
  // and 3 leaves only row 1's a and c. Deduping on a keeps one of rows 0 and 1, and either choice
  // totals 4. The added row brings three more cells to the 6. In the last case only row 2 holds
  // empty text; the NULL in row 1 does not match.
  const std::vector<Case> cases = {
      // a: rows 0, 1, 3; b: rows 0, 3; c: row 1. NULL and '' stay as they are.
      {"every column", {}, every, 6},
      {"one column", {}, Op::Replace{"a", "x", "w", true, false}, 3},
      {"whole cells only", {}, Op::Replace{"a", "x", "w", true, true}, 2},
      {"an equal result is no change", {}, Op::Replace{"a", "x", "x", true, false}, 0},
      {"filtered out", {Op::Filter{"a", "equals", "x"}}, every, 4},
      {"deleted", {Op::DeleteRows{{0, 3}}}, every, 2},
      {"dedupe losers", {Op::Dedupe{{"a"}}}, every, 4},
      {"added rows count", {Op::AddRows{{{"x", "x", "x"}}, {}, std::nullopt}}, every, 9},
      {"after an earlier transform",
       {Op::Replace{"a", "x", "w", true, false}},
       Op::Replace{"a", "w", "v", true, false},
       3},
      {"a dropped column is not counted", {Op::DropColumn{"a"}}, every, 3},
      {"a computed column", {Op::AddColumn{"d", "a || '!'", std::nullopt}}, Op::Replace{"d", "!", "?", true, false}, 4},
      {"empty text to a value", {}, Op::Replace{"b", "", "-", true, true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changed(con, cols, view_of(c.steps), c.step), c.n);
  }
}

TEST(ChecksChangeCells, ComparesMaskedValues) {
  auto con = letters();
  const std::vector<std::string> cols = {"a", "b", "c"};
  // Only the first letter shows: a change behind it counts nothing, a change of it counts.
  const state::View first = view_of({Op::Mask{"a", "first"}});
  // Row 3 goes from xx to xy, but both are masked to the same text, so nothing visible changes.
  EXPECT_EQ(changed(con, cols, first, Op::Replace{"a", "xx", "xy", true, true}), 0u);
  EXPECT_EQ(changed(con, cols, first, Op::Replace{"a", "x", "w", true, false}), 3u);
  // Under a full mask the first letter is hidden as well, so the same replace that counted 3 now
  // counts none.
  EXPECT_EQ(changed(con, cols, view_of({Op::Mask{"a", "full"}}), Op::Replace{"a", "x", "w", true, false}), 0u);
  // A computed column over a masked one reads the masked value, before and after.
  const state::View computed = view_of({Op::Mask{"a", "first"}, Op::AddColumn{"d", "a", std::nullopt}});
  // Only row 3 has a second letter, so only its masked value holds a star to remove. Had d read
  // the raw a, there would be no star and the count would be 0.
  EXPECT_EQ(changed(con, cols, computed, Op::Replace{"d", "*", "", true, false}), 1u);
}

TEST(ChecksChangeCells, DatabaseErrorsComeBack) {
  auto con = letters();
  // The list names a column the table lacks, so this step does reach the database and its error
  // has to come back as a failure.
  const std::vector<std::string> cols = {"a", "b", "c", "gone"};
  EXPECT_FALSE(change_cells(con, cols, {}, Op::Replace{"gone", "x", "y", true, false}));
}

}  // namespace
}  // namespace zarnu::view
