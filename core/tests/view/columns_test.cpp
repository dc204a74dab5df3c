/*
 * Checks which columns a view shows, in what order and under which names, and how a fill decides
 * between copying and counting up. Source columns, steps and renames are plain values here, so no
 * database is needed. Dropped and added columns settle the list first, and the moves then reorder
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::view_of;
using Names = std::vector<std::string>;

TEST(ViewColumns, VisibleInGridOrder) {
  const Names cols = {"a", "b", "c"};
  struct Case {
    const char* what;
    std::vector<Op> ops;
    Names visible;
  };
  // Split parts come after computed columns even when the split was made first. In the case with
  // moves in step order, a goes to the end, giving b, c, a, and b then goes to index 1 of what is
  // left, giving c, b, a. Moves of unknown or dropped names do nothing.
  const std::vector<Case> cases = {
      {"no steps", {}, {"a", "b", "c"}},
      {"a dropped source", {Op::DropColumn{"b"}}, {"a", "c"}},
      {"computed, then split parts",
       {Op::Split{"c", ",", {"c1", "c2"}}, Op::AddColumn{"d", "1", std::nullopt}},
       {"a", "b", "c", "d", "c1", "c2"}},
      {"a computed or split name equal to a source name is listed once",
       {Op::AddColumn{"a", "1", std::nullopt}, Op::Split{"b", ",", {"b", "c", "e"}}},
       {"a", "b", "c", "e"}},
      {"a dropped computed column", {Op::AddColumn{"d", "1", std::nullopt}, Op::DropColumn{"d"}}, {"a", "b", "c"}},
      {"a move to the front", {Op::MoveColumn{"c", 0}}, {"c", "a", "b"}},
      {"a move past the end appends", {Op::MoveColumn{"a", 99}}, {"b", "c", "a"}},
      {"moves in step order", {Op::MoveColumn{"a", 99}, Op::MoveColumn{"b", 1}}, {"c", "b", "a"}},
      {"a move of a name not listed",
       {Op::MoveColumn{"zz", 0}, Op::DropColumn{"a"}, Op::MoveColumn{"a", 0}},
       {"b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_cols(cols, view_of(c.ops)), c.visible) << c.what;
}

TEST(ViewColumns, MovesOfTheFirstOccurrence) {
  const std::vector<Op::MoveColumn> moves = {{"x", 2}};
  // The first x is taken out, leaving y, x, z, and put back at index 2 of that shorter list.
  // Moving the second x instead would give x, y, x, z.
  EXPECT_EQ(apply_col_moves({"x", "y", "x", "z"}, moves), (Names{"y", "x", "x", "z"}));
  EXPECT_EQ(apply_col_moves({}, moves), Names{});
}

TEST(ViewColumns, DisplayNamesFollowTheNewestRename) {
  const Names cols = {"a", "b"};
  const state::View view =
      view_of({Op::RenameColumn{"a", "first"}, Op::RenameColumn{"a", "alpha"}, Op::RenameColumn{"b", "beta"}});
  // Both renames name the source column a, not its current title, and the later one wins.
  EXPECT_EQ(shown_as("a", view), "alpha");
  EXPECT_EQ(shown_as("zz", view), "zz");
  EXPECT_EQ(column_for("alpha", cols, view), "a");
  EXPECT_EQ(column_for("beta", cols, view), "b");
  // The source name still resolves after a rename, so a lookup accepts either name.
  EXPECT_EQ(column_for("a", cols, view), "a");
  EXPECT_EQ(shown_cols(cols, view), (Names{"alpha", "beta"}));
}

TEST(ViewColumns, SelectList) {
  const Names cols = {"a", "we\"ird"};
  // A double quote inside a name is doubled, as SQL asks for in quoted identifiers.
  EXPECT_EQ(select_list(cols, view_of({})), R"("a", "we""ird")");
  // With every column dropped the list falls back to the row id, since a SELECT needs at least one
  // expression.
  EXPECT_EQ(select_list(cols, view_of({Op::DropColumn{"a"}, Op::DropColumn{"we\"ird"}})), "__rid");
}

TEST(ViewColumns, FillMode) {
  struct Case {
    const char* value;
    std::uint64_t rows;
    const char* mode;
  };
  // Digits anywhere in the text make it countable, with spaces around it allowed. The last value
  // is 2^127 - 1, the largest signed 128-bit integer, and it stays a copy even for a single row.
  const std::vector<Case> cases = {
      {"", 3, "copy"},
      {"   ", 3, "copy"},
      {"7", 3, "increment"},
      {" 2.50 ", 3, "increment"},
      {"Q1-2024", 3, "increment"},
      {"abc", 3, "copy"},
      {"item 007", 3, "increment"},
      // Counting up from a 25-digit run would overflow the integer the cell is cast to.
      {"ID-1234567890123456789012345", 3, "copy"},
      {"170141183460469231731687303715884105727", 1, "copy"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_mode(c.value, c.rows), c.mode) << c.value;
}

}  // namespace
}  // namespace zarnu::view
