/*
 * Checks a tree of recorded operations through its public fields and calls. A test applies
 * operations in order, then looks at the node list, the current id and what is derived by
 * following parents back to the origin: the chain, the view and the recipe. A node's id is its
 * index in nodes, and removal empties a node in place, so ids stay valid as indexes. apply hangs
 * the new step under current and then moves current, so a test that wants a branch sets current
 * first. The recipe field cases at the end work on plain operation lists, without a tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.hpp"
#include "state/label.hpp"
#include "state/timeline.hpp"

namespace zarnu::state {
namespace {

// Ids count on from the origin at 0, but the nth operation gets id n only if each one is recorded
// as a new step. An operation that changes nothing takes no id, and a sort straight after a sort
// shares the id of the first.
Timeline with(const std::vector<Op>& ops) {
  Timeline t;
  for (const Op& op : ops) t.apply(op.clone());
  return t;
}

// An unknown id and a path without operations both come back as an empty list, so a test that must
// tell them apart asks chain directly.
std::vector<Op> ops_of(const Timeline& t, std::uint32_t id) {
  const auto chain = t.chain(id);
  if (!chain) return {};
  return std::vector<Op>(chain->begin(), chain->end());
}

TEST(Timeline, NewTreeHoldsTheOriginAlone) {
  const Timeline t;
  ASSERT_EQ(t.nodes.size(), 1u);
  EXPECT_EQ(t.current, 0u);
  const Node& origin = t.nodes[0];
  EXPECT_EQ(origin.label, "Opened the file");
  EXPECT_EQ(origin.kind, "origin");
  EXPECT_EQ(origin.target, "");
  // Presence is tested here, not value: a parent of 0 would count as set, which is what a step
  // directly under the origin has.
  EXPECT_FALSE(origin.parent || origin.name || origin.op);
  EXPECT_GT(origin.at, 0u);
  EXPECT_EQ(t.visible(), t.nodes);
  json::Writer w;
  write(w, origin);
  // The time is set on the origin but is not part of the written form, while an absent parent or
  // name is written as null and keeps its key.
  EXPECT_EQ(w.text(), R"({"id":0,"parent":null,"label":"Opened the file","kind":"origin","target":"","name":null})");
  EXPECT_EQ(t.view(), View{});
  // The origin is a known step, so chain returns a list, and that list is empty because the origin
  // carries no operation.
  EXPECT_TRUE(t.chain(0)->empty());
}

TEST(Timeline, RecordingAppendsAChildOfTheCurrentStep) {
  Timeline t;
  const Op filter = Op::Filter{"City", "equals", "Paris"};
  EXPECT_EQ(t.apply(filter.clone()), 1u);
  const Node& step = t.nodes[1];
  EXPECT_EQ(step.id, 1u);
  // The parent is an optional, so a step without one would fail this comparison and not pass as 0.
  EXPECT_EQ(step.parent, 0u);
  EXPECT_EQ(step.label, label_for(filter));
  EXPECT_EQ(step.kind, "filter");
  EXPECT_EQ(step.target, target_of(filter));
  EXPECT_FALSE(step.name);
  EXPECT_EQ(step.op, filter);
  EXPECT_GT(step.at, 0u);
}

// Each case: the steps recorded first, then an operation, and whether that operation is recorded.
struct RecordCase {
  const char* what;
  std::vector<Op> before;
  Op op;
  bool recorded;
};

// An operation is judged by the view that the earlier steps give, not by comparing it with the
// last step. An edit to v is skipped when a fill already put v in that cell, while a filter that
// was taken off counts as new. Not each operation without effect is skipped: an unfilter past the
// active filters and an unsort without a sort still add a step.
TEST(Timeline, OperationsThatChangeNothingAreNotRecorded) {
  using O = Op;
  // A few cases turn on fine points. The wide space U+3000 counts as blank, and highlight kinds
  // are matched by exact case, so EQ is unknown. A paint without a tone erases, and is recorded
  // only if it takes something away: erasing cell A of row 1 does nothing when only the whole row
  // is painted, but erasing the whole row does count when just a cell of it is painted. An empty
  // search text is refused when replacing parts of values and accepted when matching whole values.
  const std::vector<RecordCase> cases = {
      {"same filter again", {O::Filter{"A", "equals", "x"}}, O::Filter{"A", "equals", "x"}, false},
      {"filter differing in value", {O::Filter{"A", "equals", "x"}}, O::Filter{"A", "equals", "X"}, true},
      {"filter taken off, then again",
       {O::Filter{"A", "equals", "x"}, O::Unfilter{0}},
       O::Filter{"A", "equals", "x"},
       true},
      {"column already dropped", {O::DropColumn{"A"}}, O::DropColumn{"A"}, false},
      {"dropped column shown again by add_column",
       {O::DropColumn{"A"}, O::AddColumn{"A", "1", {}}},
       O::DropColumn{"A"},
       true},
      {"same edit", {O::Edit{3, "A", "v"}}, O::Edit{3, "A", "v"}, false},
      {"edit to another value", {O::Edit{3, "A", "v"}}, O::Edit{3, "A", "w"}, true},
      {"edit matching a filled cell", {O::Fill{"A", {{3, "v"}}}}, O::Edit{3, "A", "v"}, false},
      {"same mask", {O::Mask{"A", "full"}}, O::Mask{"A", "full"}, false},
      {"mask in another mode", {O::Mask{"A", "full"}}, O::Mask{"A", "last4"}, true},
      {"unmask of an unmasked column", {}, O::Unmask{"A"}, false},
      {"unmask of a masked column", {O::Mask{"A", "full"}}, O::Unmask{"A"}, true},
      {"highlight of blank value", {}, O::Highlight{"A", "eq", " \t\u3000", "red", false}, false},
      {"highlight of unknown kind", {}, O::Highlight{"A", "EQ", "x", "red", false}, false},
      {"same highlight", {O::Highlight{"A", "eq", "x", "red", true}}, O::Highlight{"A", "eq", "x", "red", true}, false},
      {"highlight with a new tone",
       {O::Highlight{"A", "eq", "x", "red", true}},
       O::Highlight{"A", "eq", "x", "blue", true},
       true},
      {"paint of no rows", {}, O::Paint{{}, {}, "red"}, false},
      {"erasing unpainted rows", {O::Paint{{1}, {}, "red"}}, O::Paint{{2}, {}, {}}, false},
      {"erasing a row holding a cell paint", {O::Paint{{1}, {"A"}, "red"}}, O::Paint{{1}, {}, {}}, true},
      {"erasing an unpainted cell of a painted row", {O::Paint{{1}, {}, "red"}}, O::Paint{{1}, {"A"}, {}}, false},
      {"erasing a painted cell", {O::Paint{{1}, {"A"}, "red"}}, O::Paint{{1}, {"B", "A"}, {}}, true},
      {"painting with a tone", {}, O::Paint{{1}, {}, "red"}, true},
      {"unhighlight of a column without rules",
       {O::Highlight{"A", "eq", "x", "red", false}},
       O::Unhighlight{"B", {}, {}},
       false},
      {"unhighlight of a column with rules",
       {O::Highlight{"A", "eq", "x", "red", false}},
       O::Unhighlight{"A", "gt", {}},
       true},
      {"unhighlight of a missing rule",
       {O::Highlight{"A", "eq", "x", "red", false}},
       O::Unhighlight{"A", "eq", "X"},
       false},
      {"unhighlight of a present rule",
       {O::Highlight{"A", "eq", "x", "red", false}},
       O::Unhighlight{"A", "eq", "x"},
       true},
      {"unhighlight of everything when nothing is coloured", {}, O::Unhighlight{}, false},
      {"unhighlight of everything with only paints", {O::Paint{{1}, {}, "red"}}, O::Unhighlight{}, true},
      {"near duplicates without rows", {}, O::DedupeNear{{"A"}, {}}, false},
      {"deleting no rows", {}, O::DeleteRows{{}}, false},
      {"split into nothing", {}, O::Split{"A", ",", {}}, false},
      {"split on an empty separator", {}, O::Split{"A", "", {"B"}}, false},
      {"fill without cells", {}, O::Fill{"A", {}}, false},
      {"paste of nothing", {}, O::Paste{{}, {}}, false},
      {"paste of added rows only", {}, O::Paste{{}, {{"x"}}}, true},
      {"replace of nothing", {}, O::Replace{{}, "", "x", false, false}, false},
      {"replace of empty whole values", {}, O::Replace{{}, "", "x", false, true}, true},
      {"standardize mapping values to themselves", {}, O::Standardize{"A", {{"x", "x"}, {"y", "y"}}}, false},
      {"standardize without pairs", {}, O::Standardize{"A", {}}, false},
      {"standardize changing a value", {}, O::Standardize{"A", {{"x", "x"}, {"y", "Y"}}}, true},
      {"date format with a bad pattern", {}, O::DateFormat{"A", "", "dmy"}, false},
      {"date format with a bad reading", {}, O::DateFormat{"A", "%Y-%m-%d", "ymd"}, false},
      {"date format", {}, O::DateFormat{"A", "%Y-%m-%d", "dmy"}, true},
      {"unfilter past the active filters", {}, O::Unfilter{5}, true},
      {"unsort without a sort", {}, O::Unsort{}, true},
      {"dedupe", {O::Dedupe{{}}}, O::Dedupe{{}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timeline t = with(c.before);
    const auto before = t.nodes.size();
    const auto was = t.current;
    const auto now = t.apply(c.op.clone());
    EXPECT_EQ(t.nodes.size(), before + (c.recorded ? 1 : 0));
    // A new step's id is the node count before it was added: after the origin and one earlier step
    // the count is 2, and so is the id. When nothing is recorded, apply returns the current id
    // unchanged.
    EXPECT_EQ(now, c.recorded ? before : was);
    EXPECT_EQ(t.current, now);
  }
}

// Consecutive sorts share one step, so trying several sort orders does not grow the tree. The
// rewrite replaces the operation with its label and target, and keeps the id, parent, name and
// time.
TEST(Timeline, SortDirectlyAfterAChildlessSortIsRewrittenInPlace) {
  Timeline t = with({Op::Filter{"A", "equals", "x"}});
  const Op first = Op::Sort{"Price", false};
  const Op second = Op::Sort{"City", true};
  const auto id = t.apply(first.clone());
  t.rename(id, "mine");
  // A fixed time that the clock would not give makes a rewrite that refreshed the time show up
  // below.
  t.nodes[id].at = 7;
  EXPECT_EQ(t.apply(second.clone()), id);
  ASSERT_EQ(t.nodes.size(), 3u);
  const Node& step = t.nodes[id];
  EXPECT_EQ(step.label, label_for(second));
  EXPECT_EQ(step.target, target_of(second));
  EXPECT_EQ(step.op, second);
  EXPECT_EQ(step.kind, "sort");
  EXPECT_EQ(step.name, "mine");
  EXPECT_EQ(step.at, 7u);
  EXPECT_EQ(step.parent, 1u);

  // Once the sort step has a child, going back to it and sorting again records a new child.
  t.apply(Op::Filter{"B", "equals", "y"});
  t.current = id;
  // Steps 0 to 3 are the origin, the filter on A, the sort and the filter on B, so the new sort
  // gets 4. Rewriting step 2 here would have changed the path that step 3 already stands on.
  EXPECT_EQ(t.apply(first.clone()), 4u);
  EXPECT_EQ(t.nodes[4].parent, id);
  EXPECT_EQ(t.nodes[id].op, second);

  // An unsort between two sorts is a step of its own.
  Timeline u = with({Op::Sort{"A", false}, Op::Unsort{}, Op::Sort{"B", false}});
  // The origin and three steps: the second sort follows an unsort, so there is no sort directly
  // before it to rewrite.
  EXPECT_EQ(u.nodes.size(), 4u);
}

TEST(Timeline, SortAfterASortWhoseOnlyChildWasRemovedRecordsANewStep) {
  // The removed child still names the sort step as its parent.
  Timeline t = with({Op::Sort{"A", false}, Op::Filter{"B", "equals", "y"}});
  ASSERT_TRUE(t.remove(2));
  // Removing the current step has moved current back to the sort, so the next sort really does
  // land on a sort step that has no visible child.
  ASSERT_EQ(t.current, 1u);
  // Id 3 and not 1 shows that the emptied step 2 still counts as a child and blocks the rewrite.
  EXPECT_EQ(t.apply(Op::Sort{"A", true}), 3u);
}

TEST(Timeline, GoingBackAndRecordingStartsABranch) {
  const Op a = Op::Filter{"A", "equals", "x"};
  const Op b = Op::DropColumn{"B"};
  const Op c = Op::DropColumn{"C"};
  Timeline t = with({a, b});
  // Going back is just setting current. The next step then hangs under step 1 beside step 2,
  // giving the paths 0-1-2 and 0-1-3.
  t.current = 1;
  EXPECT_EQ(t.apply(c.clone()), 3u);
  EXPECT_EQ(t.nodes[3].parent, 1u);
  EXPECT_EQ(t.nodes[2].op, b);  // the old branch stays
  EXPECT_EQ(ops_of(t, 3), (std::vector<Op>{a, c}));
  EXPECT_EQ(ops_of(t, 2), (std::vector<Op>{a, b}));
  // visible covers all branches, not only the path to the current step.
  EXPECT_EQ(t.visible().size(), 4u);
}

// A current step restored from a damaged session or set by a bad jump: the new step hangs under the step whose
// view the tab shows, never under a step that does not exist or one that was removed.
TEST(Timeline, RecordingUnderACurrentStepThatDoesNotCount) {
  const Op a = Op::Filter{"A", "equals", "x"};
  const Op b = Op::DropColumn{"B"};
  const Op c = Op::DropColumn{"C"};
  const struct {
    const char* what;
    // With steps 0 to 2 in the tree, a current of 3 is the very id the new step will get. Used as
    // the parent unchecked, it would make step 3 its own parent, and its path would never reach
    // the origin.
    std::uint32_t current;
    bool remove_two;
    std::uint32_t parent;  // of the recorded step
  } cases[] = {
      {"one past the end", 3, false, 0},
      {"far past the end", 4'000'000'000u, false, 0},
      {"a removed step", 2, true, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Timeline t = with({a, b});
    if (k.remove_two) {
      ASSERT_TRUE(t.remove(2));
    }
    // For the removed step this has to come after the removal, which moved current to step 1 by
    // itself.
    t.current = k.current;
    // Taken before recording, because apply changes current. The new view must be this one plus
    // the dropped column: for an id past the end that starts from an empty view, for removed step
    // 2 from the filter of step 1.
    const auto shown = t.view();
    EXPECT_EQ(t.apply(c.clone()), 3u);
    ASSERT_EQ(t.nodes.size(), 4u);
    EXPECT_EQ(t.nodes[3].parent, k.parent);
    EXPECT_EQ(t.current, 3u);
    View expected = shown;
    expected.dropped.insert("C");
    EXPECT_EQ(t.view(), expected);
  }
  // A sort under a bad current is a new step, not a rewrite of whatever the id would have named.
  Timeline sorted = with({Op::Sort{"A", false}});
  sorted.current = 7;
  EXPECT_EQ(sorted.apply(Op::Sort{"A", true}), 2u);
  EXPECT_EQ(sorted.nodes[2].parent, 0u);
  // Nothing to hang a step under: nothing is recorded.
  Timeline empty;
  empty.nodes.clear();
  // The 0 returned here names no node, since the list is empty. A returned id alone does not prove
  // that a step was recorded.
  EXPECT_EQ(empty.apply(a.clone()), 0u);
  EXPECT_TRUE(empty.nodes.empty());
}

TEST(Timeline, RemovingAStepEmptiesItAndHangsItsChildrenUnderItsParent) {
  const Op a = Op::Filter{"A", "equals", "x"};
  const Op b = Op::DropColumn{"B"};
  const Op c = Op::DropColumn{"C"};
  Timeline t = with({a, b, c});
  t.rename(2, "named");
  const auto at = t.nodes[2].at;

  // Three ids are refused: the origin, one past the end, and below a step that has been removed
  // already.
  EXPECT_FALSE(t.remove(0));
  EXPECT_FALSE(t.remove(9));
  EXPECT_TRUE(t.remove(2));
  EXPECT_FALSE(t.remove(2));

  const Node& gone = t.nodes[2];
  EXPECT_EQ(gone.id, 2u);
  // The emptied node keeps its parent, so a path asked for by its id can still be followed to the
  // origin.
  EXPECT_EQ(gone.parent, 1u);
  EXPECT_EQ(gone.at, at);
  EXPECT_FALSE(gone.op || gone.name);
  // Joining the three texts gives an empty string only if each of them is empty.
  EXPECT_EQ(gone.label + gone.kind + gone.target, "");
  EXPECT_EQ(t.nodes[3].parent, 1u);
  EXPECT_EQ(t.current, 3u);  // not the removed step: stays
  EXPECT_EQ(ops_of(t, 3), (std::vector<Op>{a, c}));
  // The view is derived from the path, so column B is shown again once its drop is gone, with no
  // undo step recorded.
  EXPECT_FALSE(t.view().dropped.contains("B"));
  std::vector<std::uint32_t> shown;
  for (const Node& n : t.visible()) shown.push_back(n.id);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{0, 1, 3}));

  // Removing the current step makes its parent current; ids are never reused.
  EXPECT_TRUE(t.remove(3));
  EXPECT_EQ(t.current, 1u);
  // The emptied nodes 2 and 3 still take up their places, so the next id is 4.
  EXPECT_EQ(t.apply(Op::DropColumn{"D"}), 4u);
}

// The limit counts characters, not bytes. Seventy two-byte characters are 140 bytes, and the 60
// kept are 120 bytes; a limit of 60 bytes would leave only 30 of them.
TEST(Timeline, RenameTrimsAndKeepsSixtyCharacters) {
  const std::string seventy_wide = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "\xC3\xA9";  // é, two bytes each
    return s;
  }();
  struct Case {
    const char* what;
    std::optional<std::string> given;
    std::optional<std::string> kept;
  };
  // The last case fixes the order of the two steps. Its text is a space, sixty x and a y; cutting
  // first would keep the space and 59 x, and trimming would then leave 59 instead of 60.
  const std::vector<Case> cases = {
      {"trimmed", "  Monthly \n", "Monthly"},
      {"only spaces", "   ", std::nullopt},
      {"none", std::nullopt, std::nullopt},
      {"seventy characters", seventy_wide, seventy_wide.substr(0, 120)},
      {"trimmed before cutting", " " + std::string(60, 'x') + "y", std::string(60, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timeline t = with({Op::DropColumn{"A"}});
    // An old name is set first, so the cases that expect none prove that rename clears it.
    t.nodes[1].name = "old";
    // The view handed over points into the text of the case, which outlives the call. A blank or
    // absent name still returns true, since the result tells only whether the step exists.
    EXPECT_TRUE(t.rename(1, c.given ? std::optional<std::string_view>(*c.given) : std::nullopt));
    EXPECT_EQ(t.nodes[1].name, c.kept);
  }

  Timeline t = with({Op::DropColumn{"A"}});
  EXPECT_TRUE(t.rename(0, "start"));
  EXPECT_EQ(t.nodes[0].name, "start");
  ASSERT_TRUE(t.remove(1));
  EXPECT_TRUE(t.rename(1, "removed steps can be named"));
  EXPECT_FALSE(t.rename(2, "past the end"));
}

TEST(Timeline, RemoveFilterAndRemoveSortRecordOnlyWhatExists) {
  Timeline t = with({Op::Filter{"A", "equals", "x"}, Op::Filter{"B", "equals", "y"}});
  // The argument is a position among the active filters, not a step id. Two filters sit at 0 and
  // 1, so 2 is refused, whereas applying an Unfilter operation past the end would record a step.
  EXPECT_FALSE(t.remove_filter(2));
  EXPECT_FALSE(t.remove_sort());
  EXPECT_EQ(t.nodes.size(), 3u);

  EXPECT_TRUE(t.remove_filter(0));
  // A filter is taken off by recording a further step; the step that set it stays in the tree.
  EXPECT_EQ(t.nodes.back().op, Op(Op::Unfilter{0}));
  EXPECT_EQ(t.view().filters, (std::vector<Op::Filter>{{"B", "equals", "y"}}));

  t.apply(Op::Sort{"A", true});
  EXPECT_TRUE(t.remove_sort());
  EXPECT_EQ(t.nodes.back().op, Op(Op::Unsort{}));
  EXPECT_FALSE(t.view().sort);
}

TEST(Timeline, PathsStartAtTheOriginAndRefuseUnknownSteps) {
  Timeline t = with({Op::DropColumn{"A"}, Op::DropColumn{"B"}});
  t.remove(1);
  const auto nodes = t.chain_nodes(2);
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 2u);  // step 2 now hangs under the origin
  EXPECT_EQ((*nodes)[0].id, 0u);
  EXPECT_EQ((*nodes)[1].id, 2u);

  // A removed step's own path still runs through its parent; the step itself adds no operation.
  const auto removed = t.chain_nodes(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 2u);
  EXPECT_TRUE(t.chain(1)->empty());

  // Steps 0 to 2 exist, so 3 is unknown and gives no list at all, unlike the removed step above,
  // whose list is present but empty.
  EXPECT_FALSE(t.chain(3));
  EXPECT_FALSE(t.chain_nodes(3));

  t.current = 3;  // never set by the tree itself
  // An unknown current step gives an empty view and recipe instead of an error.
  EXPECT_EQ(t.view(), View{});
  EXPECT_TRUE(t.recipe().ops.empty());
}

TEST(Timeline, SavedStepsAreRebuiltWithTimeZero) {
  const Op a = Op::DropColumn{"A"};
  // Filled in place: g++ 12 at -O3 warns falsely (stringop-overflow) on moving these records as the list grows.
  std::vector<SavedStep> saved(3);
  saved[0].name = "start";
  // A parent without an operation is how a removed step is saved. It is rebuilt as an empty node
  // and not left out, because step 2 would otherwise slide to index 1.
  saved[1].parent = 0;
  saved[2] = {0, a.clone(), "drop"};
  const auto nodes = Timeline::from_nodes(std::move(saved));
  ASSERT_EQ(nodes.size(), 3u);

  EXPECT_EQ(nodes[0].label, "Opened the file");
  EXPECT_EQ(nodes[0].kind, "origin");
  EXPECT_EQ(nodes[0].name, "start");
  EXPECT_FALSE(nodes[0].parent);

  EXPECT_EQ(nodes[1].parent, 0u);
  EXPECT_EQ(nodes[1].label + nodes[1].kind + nodes[1].target, "");
  EXPECT_FALSE(nodes[1].op);

  EXPECT_EQ(nodes[2].id, 2u);
  // Label, kind and target are worked out again from the operation; a saved step carries only its
  // parent, operation and name.
  EXPECT_EQ(nodes[2].label, label_for(a));
  EXPECT_EQ(nodes[2].kind, "drop");
  EXPECT_EQ(nodes[2].target, target_of(a));
  EXPECT_EQ(nodes[2].name, "drop");
  EXPECT_EQ(nodes[2].op, a);
  for (const Node& n : nodes) EXPECT_EQ(n.at, 0u);

  Timeline t;
  t.nodes = nodes;
  t.current = 2;
  // Of the three nodes the emptied one is hidden, which leaves the origin and step 2.
  EXPECT_EQ(t.visible().size(), 2u);
  EXPECT_TRUE(t.view().dropped.contains("A"));
}

TEST(Timeline, RecipesCopyTheOperationsOfAPath) {
  const Op a = Op::Filter{"A", "equals", "x"};
  const Op b = Op::DropColumn{"B"};
  const Op c = Op::Sort{"C", false};
  EXPECT_EQ(Timeline().recipe(), Recipe{});

  Timeline t = with({a, b, c});
  t.remove(2);
  const Recipe r = t.recipe();
  EXPECT_EQ(r.version, 1u);
  EXPECT_FALSE(r.name);
  EXPECT_TRUE(r.inputs.empty());
  EXPECT_EQ(r.ops, (std::vector<Op>{a, c}));
  EXPECT_EQ(t.recipe_up_to(1)->ops, (std::vector<Op>{a}));
  // Step 2 was removed, so its recipe is that of the path through its parent: the filter alone.
  EXPECT_EQ(t.recipe_up_to(2)->ops, (std::vector<Op>{a}));
  EXPECT_FALSE(t.recipe_up_to(4));
}

TEST(Recipe, FieldsAreTheInputColumnsInOrderOfFirstUse) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<std::string> want;
  };
  // Names are followed back to the columns of the input. After A is renamed to B, a filter on B
  // reads A, and a part made by a split is not an input column, so only Name is reported there.
  // Order matters: X counts when it is read before a column X is added. Repeats are left out, so a
  // filter on A followed by a dedupe on B and A gives A, B.
  const std::vector<Case> cases = {
      {"renamed, then filtered by the new name", {Op::RenameColumn{"A", "B"}, Op::Filter{"B", "equals", "x"}}, {"A"}},
      {"split, then sorted by a part", {Op::Split{"Name", " ", {"First", "Last"}}, Op::Sort{"First", false}}, {"Name"}},
      {"read before a column of that name is made",
       {Op::Filter{"X", "equals", "1"}, Op::AddColumn{"X", "1", {}}},
       {"X"}},
      {"each column once", {Op::Filter{"A", "equals", "1"}, Op::Sort{"A", false}, Op::Dedupe{{"B", "A"}}}, {"A", "B"}},
      {"a formula is not examined", {Op::AddColumn{"Z", "\"A\" + \"B\"", {}}, Op::Sort{"Z", true}}, {}},
      {"kinds that read no column",
       {Op::Unfilter{0}, Op::Unsort{}, Op::Unmask{"U"}, Op::DeleteRows{{1}}, Op::AddRows{{{"x"}}, {}, {}},
        Op::MoveRows{{1}, {}}, Op::Paint{{1}, {"P"}, "red"}, Op::Unhighlight{"H", {}, {}},
        Op::Replace{{}, "a", "b", false, false}},
       {}},
      {"replace in a column, pasted cells, near duplicates",
       {Op::Replace{"R", "a", "b", false, false}, Op::Paste{{{1, "P2", "x"}, {2, "P1", "y"}}, {}},
        Op::DedupeNear{{"D", "R"}, {1}}},
       {"R", "P2", "P1", "D"}},
      {"every kind that reads its column",
       {Op::Edit{1, "e", "v"}, Op::DropColumn{"d"}, Op::Fill{"f", {}}, Op::Mask{"m", "full"}, Op::Standardize{"s", {}},
        Op::Clean{"c", "trim"}, Op::ToNumber{"t", ""}, Op::FixBad{"b", "k", ""}, Op::FillDown{"fd", {}, 0, "", "copy"},
        Op::DateFormat{"df", "%Y", "dmy"}, Op::MoveColumn{"mc", 0}, Op::Highlight{"h", "eq", "x", "red", false}},
       {"e", "d", "f", "m", "s", "c", "t", "b", "fd", "df", "mc", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recipe r;
    // The list is set directly, without apply, so operations that a timeline would not record,
    // such as a fill without cells, still count here.
    r.ops = c.ops;
    EXPECT_EQ(r.fields(), c.want);
  }
}

}  // namespace
}  // namespace zarnu::state
