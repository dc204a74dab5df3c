/*
 * Checks how a list of operations becomes a view. Each case replays its operations in order onto
 * an empty View and compares the whole result with a second empty View on which only the expected
 * changes were made, so an unexpected change in a compared field fails the case too. The remaining
 * tests fix the first id of added rows and check that a cloned view is independent of its source.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "state/view.hpp"

namespace zarnu::state {
namespace {

// No operation is skipped here as apply does for a timeline, so replay itself must cope with ones
// that have no effect.
View replayed(const std::vector<Op>& ops) {
  View v;
  for (const Op& op : ops) replay(v, op);
  return v;
}

using Paints = std::map<std::pair<RowId, std::optional<std::string>>, std::string>;

// Each case: the operations replayed onto an empty view, and the view they must give.
struct ViewCase {
  const char* what;
  std::vector<Op> ops;
  // Sets only the fields that should differ from an empty view. An empty body therefore states
  // that the operations cancel out.
  std::function<void(View&)> expect;
};

TEST(ViewDerivation, EachOperationChangesTheViewAsItsEffectSays) {
  const Op replace = Op::Replace{{}, "a", "b", false, false};
  const Op clean = Op::Clean{"A", "trim"};
  const Op fill_down = Op::FillDown{"A", {{1, 4, 0}}, 4, "x", "copy"};
  const std::vector<ViewCase> cases = {
      {"filters taken off by position",
       {Op::Filter{"A", "eq", "1"}, Op::Filter{"B", "eq", "2"}, Op::Unfilter{0}},
       [](View& v) {
         // Positions count the filters active at that moment: A is 0 and B is 1, so taking off 0
         // leaves B, which is then at 0.
         v.filters = {{"B", "eq", "2"}};
       }},
      {"unfilter past the end",
       {Op::Filter{"A", "eq", "1"}, Op::Filter{"B", "eq", "2"}, Op::Unfilter{5}},
       [](View& v) {
         v.filters = {{"A", "eq", "1"}, {"B", "eq", "2"}};
       }},
      {"sort and unsort",
       {Op::Sort{"A", true}, Op::Sort{"B", false}},
       [](View& v) {
         v.sort = Op::Sort{"B", false};
       }},
      {"unsort", {Op::Sort{"A", true}, Op::Unsort{}}, [](View&) {}},
      {"later writes to a cell win",
       {Op::Edit{1, "A", "a"}, Op::Edit{1, "A", "b"}, Op::Edit{2, "A", "c"}, Op::Fill{"A", {{2, "d"}, {3, "e"}}},
        Op::Paste{{{3, "A", "f"}, {3, "B", "g"}}, {}}},
       [](View& v) {
         // Edit, fill and paste write to one map keyed by row and column. Cell A of row 2 goes
         // from c to d by the fill, and cell A of row 3 from e to f by the paste.
         v.edits = {{{1, "A"}, "b"}, {{2, "A"}, "d"}, {{3, "A"}, "f"}, {{3, "B"}, "g"}};
       }},
      {"a computed column shows a dropped name again",
       {Op::DropColumn{"X"}, Op::DropColumn{"Y"}, Op::AddColumn{"X", "1", {}}},
       [](View& v) {
         v.dropped = {"Y"};
         v.added = {{"X", "1"}};
       }},
      {"redefining a computed column moves it to the end",
       {Op::AddColumn{"X", "1", {}}, Op::AddColumn{"Y", "2", {}}, Op::AddColumn{"X", "3", 0}},
       [](View& v) {
         v.added = {{"Y", "2"}, {"X", "3"}};
         // The position given with the column is kept as a move and does not affect its place in
         // added.
         v.moves = {{"X", 0}};
       }},
      {"masks",
       {Op::Mask{"A", "full"}, Op::Mask{"B", "hash"}, Op::Mask{"A", "last4"}, Op::Unmask{"B"}},
       [](View& v) {
         v.masks = {{"A", "last4"}};
       }},
      {"transforms and fill-downs are copied in step order",
       {replace, Op::Sort{"A", false}, clean, fill_down},
       [&](View& v) {
         // The sort between them goes to its own field, so replace and clean end up side by side
         // in transforms.
         v.sort = Op::Sort{"A", false};
         v.transforms = {replace, clean};
         v.fill_downs = {fill_down};
       }},
      {"dedupes, deleted rows and splits",
       {Op::Dedupe{{}}, Op::Dedupe{{"B", "A"}}, Op::DeleteRows{{5, 2}}, Op::DedupeNear{{"A"}, {2, 9}},
        Op::Split{"N", " ", {"F", "L"}}},
       [](View& v) {
         v.dedupes = {{}, {"B", "A"}};
         // A near-duplicate step adds just its rows here, not an entry in dedupes. Row 2 is named
         // by both steps and counts once.
         v.deleted = {2, 5, 9};
         v.splits = {{"N", " ", {"F", "L"}}};
       }},
      {"one rename per column, the newest last",
       {Op::RenameColumn{"A", "B"}, Op::RenameColumn{"C", "D"}, Op::RenameColumn{"A", "E"}, Op::MoveColumn{"C", 2}},
       [](View& v) {
         // Renames are keyed by the original name: the second rename of A replaces A to B, and the
         // move still says C although that column is now called D.
         v.renames = {{"C", "D"}, {"A", "E"}};
         v.moves = {{"C", 2}};
       }},
      {"added rows number on from the base",
       {Op::AddRows{{{"a"}, {"b"}}, {}, {}}, Op::AddRows{{{"c"}, {"d"}}, {}, 7}},
       [](View& v) {
         v.new_rows = {{"a"}, {"b"}, {"c"}, {"d"}};
         // Two rows exist when the second step runs, so c and d get the base plus 2 and plus 3.
         // The first step gave no position and leaves no move.
         v.row_moves = {{{ADDED_ROW_BASE + 2, ADDED_ROW_BASE + 3}, 7}};
       }},
      {"added rows follow rows moved to the end",
       {Op::MoveRows{{4}, {}}, Op::AddRows{{{"a"}}, {}, {}}, Op::Paste{{}, {{"b"}}}},
       [](View& v) {
         v.new_rows = {{"a"}, {"b"}};
         // Once row 4 has been moved to the end, each later addition needs an end move of its own
         // to come after it.
         v.row_moves = {{{4}, {}}, {{ADDED_ROW_BASE}, {}}, {{ADDED_ROW_BASE + 1}, {}}};
       }},
      {"added rows after a move before a row stay in id order",
       {Op::MoveRows{{4}, 1}, Op::AddRows{{{"a"}}, {}, {}}},
       [](View& v) {
         v.new_rows = {{"a"}};
         v.row_moves = {{{4}, 1}};
       }},
      {"a new tone for the same rule moves it to the end",
       {Op::Highlight{"A", "eq", "x", "red", false}, Op::Highlight{"B", "gt", "1", "red", false},
        Op::Highlight{"A", "eq", "x", "blue", true}},
       [](View& v) {
         // Column, kind and value identify a rule; the tone and the flag are replaced with it.
         v.marks = {{"B", "gt", "1", "red", false}, {"A", "eq", "x", "blue", true}};
       }},
      {"rules compare exactly",
       {Op::Highlight{"A", "eq", "x", "red", false}, Op::Highlight{"A", "eq", "X", "red", false}},
       [](View& v) {
         v.marks = {{"A", "eq", "x", "red", false}, {"A", "eq", "X", "red", false}};
       }},
      {"an erased cell paint leaves the row paint",
       {Op::Paint{{1}, {}, "good"}, Op::Paint{{1}, {"A"}, "warn"}, Op::Paint{{1}, {"A"}, {}}},
       [](View& v) {
         v.paints = Paints{{{1, std::nullopt}, "good"}};
       }},
      {"erasing whole rows takes every paint of those rows",
       {Op::Paint{{1, 2, 3}, {}, "good"}, Op::Paint{{1, 2}, {"A", "B"}, "warn"}, Op::Paint{{1, 2}, {}, {}}},
       [](View& v) {
         // Only row 3 keeps its paint: rows 1 and 2 lose the whole-row paint and the cell paints
         // in A and B.
         v.paints = Paints{{{3, std::nullopt}, "good"}};
       }},
      {"unhighlight of a column takes its rules of every kind",
       {Op::Highlight{"A", "eq", "x", "red", false}, Op::Highlight{"A", "gt", "1", "red", false},
        Op::Highlight{"B", "eq", "x", "red", false}, Op::Paint{{1}, {}, "red"}, Op::Unhighlight{"A", "eq", {}}},
       [](View& v) {
         // Without a value the kind is ignored, so the gt rule on A goes as well as the eq rule.
         // Row paints are not touched.
         v.marks = {{"B", "eq", "x", "red", false}};
         v.paints = Paints{{{1, std::nullopt}, "red"}};
       }},
      {"unhighlight of one rule",
       {Op::Highlight{"A", "eq", "x", "red", false}, Op::Highlight{"A", "gt", "1", "red", false},
        Op::Unhighlight{"A", "eq", "x"}, Op::Unhighlight{"A", "eq", "missing"}},
       [](View& v) {
         v.marks = {{"A", "gt", "1", "red", false}};
       }},
      {"unhighlight of everything",
       {Op::Highlight{"A", "eq", "x", "red", false}, Op::Paint{{1}, {"A"}, "red"}, Op::Unhighlight{}},
       [](View&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    View want;
    c.expect(want);
    EXPECT_EQ(replayed(c.ops), want);
  }
}

TEST(ViewDerivation, TheBaseOfAddedRowsIsTwoToTheFifty) {
  // Written out as a number because the cases above use the constant itself and would pass with
  // any base.
  EXPECT_EQ(ADDED_ROW_BASE, 1125899906842624u);
}

TEST(ViewDerivation, ACopySharesNothing) {
  View v = replayed({Op::Filter{"A", "eq", "1"}, Op::Clean{"A", "trim"}, Op::Paint{{1}, {}, "red"}});
  View copy = v.clone();
  copy.filters[0].col = "B";
  // The pointer leads into the copy's own operation; if clone shared operations, the source would
  // read upper below.
  copy.transforms[0].get_if<Op::Clean>()->how = "upper";
  copy.paints.clear();
  EXPECT_EQ(v.filters[0].col, "A");
  EXPECT_EQ(v.transforms[0].get_if<Op::Clean>()->how, "trim");
  EXPECT_EQ(v.paints.size(), 1u);
}

}  // namespace
}  // namespace zarnu::state
