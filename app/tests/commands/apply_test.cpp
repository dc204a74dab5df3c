// Applying operations to an opened tab: names as the grid shows them, the checks, computed columns, moving
// between steps, replays, cancellation and the idle memory release.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "engine/database.hpp"
#include "support/child.hpp"
#include "vault/data_dir.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Op = state::Op;

using support::scratch;

using test::put;

using test::settle;

// Runs the commands on a real AppState and checks both the answer given and the timeline left
// behind. Tests using the fixture start from a three-row table, record operations on its tab while
// holding st.mutex, and read recorded steps back by the id returned. Commands that take the whole
// state are called with that mutex free, except where a test shows that cancel answers while it is
// held. Longer work is run on a second thread and followed through st.cancels, where running work
// is listed by name. Tests that need a policy, a half-loaded file or two tabs build their own
// state.
const char* SALES = "id,region,amount\n1,north,10\n2,south,20\n3,north,30\n";

// A state with the file opened and loaded into the current tab.
std::string open_loaded(AppState& st, const fs::path& file) {
  // start_open only begins the load, so its outcome is read after settle has returned. The helper
  // answers an empty string on success and the reason otherwise, so callers compare with "" and a
  // failed test prints the reason.
  auto opened = start_open(file.string(), st);
  if (!opened) return opened.error().text;
  if (!settle()) return "the load did not end";
  std::lock_guard lock(st.mutex);
  return ingest_done(st.tabs.cur()).first ? "" : "not loaded";
}

// Asks the tab's own connection, so it shows the limit in force there. A failed query or a missing
// value gives "?", which equals no real limit.
std::string memory_limit(Tab& tab) {
  auto rows = tab.conn->query("SELECT current_setting('memory_limit')");
  return rows ? rows->scalar().value_or("?") : "?";
}

class Apply : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so every Apply test can count on a
  // loaded tab.
  void SetUp() override { ASSERT_EQ(open_loaded(st, put("sales.csv", SALES)), ""); }
  Tab& tab() { return st.tabs.cur(); }
  // Takes st.mutex itself. A test that already holds the mutex, as the replay test does, works on
  // the tab directly instead.
  std::expected<std::uint32_t, Failure> apply(Op op) {
    std::lock_guard lock(st.mutex);
    return apply_op_inner(tab(), std::move(op));
  }
  // Meant for ids that apply has just returned: at() throws on an id outside the timeline, and op
  // is dereferenced without a check. Read the reference before another step is recorded, since it
  // points into the timeline.
  const Op& op_of(std::uint32_t id) { return *tab().timeline.nodes.at(id).op; }
  AppState st{support::test_env()};
};

TEST_F(Apply, NamesAGivenByARenameAreRecordedOnTheUnderlyingColumn) {
  // The new name is trimmed, "  Area " to "Area", while the step keeps "region" as the column it
  // acts on.
  auto renamed = apply(Op::RenameColumn{"region", "  Area "});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(op_of(*renamed), (Op{Op::RenameColumn{"region", "Area"}}));
  // Each of these names the column as the grid shows it, "Area", and must be recorded under
  // "region". That way a step does not depend on the display name in force when it was made.
  for (Op op : {Op{Op::Sort{"Area", false}}, Op{Op::Standardize{"Area", {{"north", "N"}}}},
                Op{Op::Dedupe{{"id", "Area"}}}, Op{Op::Replace{"Area", "n", "m", false, false}}}) {
    auto id = apply(op);
    ASSERT_TRUE(id) << id.error();
    // back() serves the one-column operations and the Dedupe alike, because Dedupe names "id"
    // first and the renamed column last.
    EXPECT_EQ(checked_names(op_of(*id)).back(), "region") << op.compact();
  }
  // The grid still shows the new name.
  EXPECT_EQ(view::shown_cols(tab().headers, tab().timeline.view())[1], "Area");
  // The step being worked on is the one just recorded.
  auto last = tab().last->value.state;
  ASSERT_TRUE(std::holds_alternative<Last::Started>(last));
}

TEST_F(Apply, RefusalsGiveTheirSentenceAndRecordNothing) {
  // These two steps prepare the cases: "amount" is a column that existed and is gone, and "id" is
  // now shown as "Key".
  ASSERT_TRUE(apply(Op::DropColumn{"amount"}));
  ASSERT_TRUE(apply(Op::RenameColumn{"id", "Key"}));
  struct Case {
    Op op;
    std::string sentence;
  };
  // Names are compared without regard to case, but the sentence quotes what was typed: "key"
  // clashes with "Key" and is reported as 'key'. The parts of a split are checked against the
  // columns and against each other, so {"a", "A"} fails on its second name. A name of spaces
  // counts as empty.
  const std::vector<Case> cases = {
      {Op::Filter{"amount", "eq", "10"}, "This file has no column called 'amount'"},
      {Op::Sort{"nope", false}, "This file has no column called 'nope'"},
      {Op::Dedupe{{"region", "ghost"}}, "This file has no column called 'ghost'"},
      {Op::Split{"region", "-", {"a", "REGION"}},
       "There is already a column called 'REGION'. Choose a different name."},
      {Op::Split{"region", "-", {"a", "A"}}, "There is already a column called 'A'. Choose a different name."},
      {Op::RenameColumn{"region", "   "}, "Give the column a name."},
      {Op::RenameColumn{"region", "key"}, "There is already a column called 'key'. Choose a different name."},
      {Op::RenameColumn{"amount", "x"}, "This file has no column called 'amount'"},
      {Op::Mask{"region", "sparkle"}, "'sparkle' is not a masking style Zarnu knows."},
  };
  // Taken after the two preparing steps, so any step or move caused by a refused case shows up as
  // a difference.
  const auto steps = tab().timeline.nodes.size();
  const auto current = tab().timeline.current;
  for (const auto& c : cases) {
    auto id = apply(c.op);
    ASSERT_FALSE(id) << c.sentence;
    EXPECT_EQ(id.error(), c.sentence);
  }
  EXPECT_EQ(tab().timeline.nodes.size(), steps);
  EXPECT_EQ(tab().timeline.current, current);
  // A display name given by a rename is not a column's own name for a split; its own display name is free.
  EXPECT_TRUE(apply(Op::Split{"region", "-", {"Key", "r2"}}));
  EXPECT_TRUE(apply(Op::RenameColumn{"Key", "KEY"}));
}

TEST_F(Apply, ASecondSortRewritesTheFirstAndAnOperationThatChangesNothingAddsNoStep) {
  auto first = apply(Op::Sort{"region", false});
  // The second sort directly follows the first, so it takes over that step: both calls return the
  // same id, and the step now holds the amount sort.
  auto second = apply(Op::Sort{"amount", true});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(op_of(*second), (Op{Op::Sort{"amount", true}}));
  auto filtered = apply(Op::Filter{"region", "eq", "north"});
  ASSERT_TRUE(filtered);
  const auto steps = tab().timeline.nodes.size();
  // The same filter again answers with the id of the step already there, so a caller sees success
  // and not an error.
  EXPECT_EQ(apply(Op::Filter{"region", "eq", "north"}), filtered);
  EXPECT_EQ(tab().timeline.nodes.size(), steps);
}

TEST_F(Apply, AComputedColumnIsTriedOnOneRowFirst) {
  struct Case {
    std::string name, formula, sentence;
  };
  // When name and formula are both blank, the sentence about the name comes first. Spaces alone
  // count as blank for either, and "Region" clashes with "region" because case is ignored.
  const std::vector<Case> cases = {
      {"", "", "Give the new column a name."},
      {"x", "  ", "Type a formula for the new column."},
      {" ", "1", "Give the new column a name."},
      {"__rid", "1", "Zarnu keeps that name for itself. Choose a different column name."},
      {"Region", "1", "There is already a column called 'Region'. Choose a different name."},
  };
  const auto steps = tab().timeline.nodes.size();
  for (const auto& c : cases) {
    auto id = apply(Op::AddColumn{c.name, c.formula, std::nullopt});
    ASSERT_FALSE(id) << c.sentence;
    EXPECT_EQ(id.error(), c.sentence);
  }
  // region holds text such as "north", so the division fails when tried. The engine's message
  // follows the prefix.
  auto bad = apply(Op::AddColumn{"x", "amount / region", std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text.starts_with("bad formula: ")) << bad.error();
  EXPECT_EQ(bad.error().text.find("\nLINE"), std::string::npos) << bad.error();
  EXPECT_EQ(tab().timeline.nodes.size(), steps);

  // A bare number column reads as a number; the same name again replaces the formula.
  auto twice = apply(Op::AddColumn{" twice ", "amount * 2", 0});
  ASSERT_TRUE(twice) << twice.error();
  auto* added = op_of(*twice).get_if<Op::AddColumn>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->name, "twice");
  // The recorded expression is not the text as typed: amount is wrapped in TRY_CAST, which gives
  // NULL instead of an error for a value that is not a number.
  EXPECT_NE(added->expr.find("TRY_CAST"), std::string::npos) << added->expr;
  // The exact same name counts as an edit of the column, so the view still has one added column,
  // now with the formula using 3.
  ASSERT_TRUE(apply(Op::AddColumn{"twice", "amount * 3", std::nullopt}));
  auto view = tab().timeline.view();
  ASSERT_EQ(view.added.size(), 1u);
  EXPECT_NE(view.added[0].expr.find("3"), std::string::npos);
  // A computed column is visible: it can be sorted on, and another case of its name is taken.
  EXPECT_TRUE(apply(Op::Sort{"twice", false}));
  EXPECT_EQ(apply(Op::AddColumn{"TWICE", "1", std::nullopt}).error(),
            "There is already a column called 'TWICE'. Choose a different name.");
}

TEST_F(Apply, AFormulaWithoutBoundsIsRefusedAndNothingIsRecorded) {
  const std::string too_long = "That would make a value longer than a cell can hold (1 MB).";
  const std::string too_slow =
      "That formula takes too long to work out (over 5 seconds for one row), so the column was not added.";
  struct Case {
    std::string formula, sentence;
  };
  // The second formula returns only a small number, so the limit has to cover values inside the
  // formula and not just its result. In the fourth, the first row alone asks for "north" 2,000,000
  // times, 10 million characters. The last recursion has no stopping condition, so only the time
  // limit ends it.
  const std::vector<Case> cases = {
      {"repeat('x', 2147483647)", too_long},
      {"length(repeat(region, 100000000))", too_long},
      {"lpad(region, 5000000, '-')", too_long},
      // Only the values tell: the count comes from the data.
      {"repeat(region, CAST(id AS INTEGER) * 2000000)", too_long},
      {"(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r)", too_slow},
  };
  const auto steps = tab().timeline.nodes.size();
  for (const auto& c : cases) {
    auto id = apply(Op::AddColumn{"big", c.formula, std::nullopt});
    ASSERT_FALSE(id) << c.formula;
    EXPECT_EQ(id.error(), c.sentence) << c.formula;
    // Checked inside the loop, so a step left by one formula is reported with that formula.
    EXPECT_EQ(tab().timeline.nodes.size(), steps) << c.formula;
  }
  // The connection is still sound after the interrupt.
  EXPECT_TRUE(apply(Op::AddColumn{"fine", "repeat(region, 3)", std::nullopt}));
}

// The command's trial runs with the tabs mutex released: another command answers while a formula that never
// ends is tried, a cancel stops it, and nothing is recorded; the time bound holds on this road too.
TEST_F(Apply, AFormulaOnTrialLetsOtherCommandsAnswerAndACancelStopsIt) {
  // The recursion has no stopping condition and max(n) needs all of its rows, so this never
  // returns by itself.
  const Op endless = Op::AddColumn{
      "slow", "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r)", std::nullopt};
  std::size_t steps;
  {
    // The lock is held only for this read. Kept any longer, it would stand in the way of the trial
    // started below.
    std::lock_guard lock(st.mutex);
    steps = tab().timeline.nodes.size();
  }
  // If an assertion ends the test early, the future's destructor still waits for the trial, which
  // the time limit brings to an end.
  auto trial = std::async(std::launch::async, [&] { return apply_op(endless, st); });
  // While it runs, the trial is listed as "formula", the same name the cancel below uses.
  auto trying = [&] {
    const auto names = st.cancels.running();
    return std::find(names.begin(), names.end(), "formula") != names.end();
  };
  const auto until = std::chrono::steady_clock::now() + 120s;
  // Leaves the loop when the trial is listed, when it has already ended, or at the deadline. The
  // assertion after it accepts only the first.
  while (!trying() && trial.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(trying());
  // Called while the trial is still running: if the trial kept st.mutex, this would wait for it.
  // The three rows are those of SALES.
  auto page = fetch_rows(0, 10, st);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->rows.size(), 3u);
  // A wait of zero only asks for the status. A timeout means the trial was still running when the
  // page arrived.
  EXPECT_EQ(trial.wait_for(0s), std::future_status::timeout) << "the page waited for the trial";
  st.cancels.cancel("formula");
  auto stopped = trial.get();
  ASSERT_FALSE(stopped);
  // The kind sets a cancel apart from the time limit, which the next call reaches with the same
  // formula and nobody cancelling.
  EXPECT_EQ(stopped.error().kind, Failure::Kind::cancelled);

  auto timed = apply_op(endless, st);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(),
            "That formula takes too long to work out (over 5 seconds for one row), so the column was not added.");
  {
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(tab().timeline.nodes.size(), steps);
  }
  EXPECT_TRUE(apply_op(Op::AddColumn{"fine", "amount * 2", std::nullopt}, st));
  // The cancelled, the timed-out and the successful trial must each have taken their entry off the
  // list.
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST_F(Apply, AReplayIsAllOrNothing) {
  ASSERT_TRUE(apply(Op::Filter{"region", "eq", "north"}));
  {
    std::lock_guard lock(st.mutex);
    // The filter above is an operation of its own and changes Last, so it is reset here. Otherwise
    // the check after the failed replay could not tell old state from new.
    tab().last->value.state = Last::None{};
  }
  // A full copy, so the comparison after the failure covers the content of each step and not only
  // their number.
  const auto nodes = tab().timeline.nodes;
  const auto current = tab().timeline.current;
  // The first two are valid; the third fails only because the second has dropped "id". The failure
  // therefore comes midway, after steps that would have been recorded one by one.
  std::vector<Op> ops = {Op::Sort{"amount", false}, Op::DropColumn{"id"}, Op::Filter{"id", "eq", "1"}};
  std::lock_guard lock(st.mutex);
  auto replayed = replay(tab(), ops);
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error(), "This file has no column called 'id'");
  EXPECT_EQ(tab().timeline.nodes, nodes);
  EXPECT_EQ(tab().timeline.current, current);
  EXPECT_TRUE(std::holds_alternative<Last::None>(tab().last->value.state));

  // Without the failing filter two operations remain, hence exactly two more nodes. An empty list
  // then answers the current step and adds nothing.
  ops.pop_back();
  auto done = replay(tab(), ops);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, tab().timeline.current);
  EXPECT_EQ(tab().timeline.nodes.size(), nodes.size() + 2);
  EXPECT_EQ(replay(tab(), {}), tab().timeline.current);

  // Positions are a set, not an order: {2, 0, 7} keeps steps 0 and 2 in their original order, and
  // 7 is ignored because the list has only three entries.
  const std::vector<std::size_t> keep = {2, 0, 7};
  EXPECT_EQ(only_steps({Op::Sort{"a", false}, Op::Unsort{}, Op::DropColumn{"b"}}, keep),
            (std::vector<Op>{Op::Sort{"a", false}, Op::DropColumn{"b"}}));
}

TEST_F(Apply, StepsAreRemovedNamedAndJumpedTo) {
  ASSERT_EQ(remove_sort(st).error(), "This view is not sorted.");
  ASSERT_EQ(remove_filter(0, st).error(), "That filter is no longer on.");
  // A refusal starts no work, so Last must not be Started here.
  EXPECT_TRUE(std::holds_alternative<Last::Finished>(tab().last->value.state) ||
              std::holds_alternative<Last::None>(tab().last->value.state));
  auto filter = apply(Op::Filter{"region", "eq", "north"});
  auto sort = apply(Op::Sort{"amount", false});
  ASSERT_TRUE(filter && sort);
  // Removing a sort or filter changes the view but leaves the earlier steps in the timeline, which
  // is why delete_node still finds the filter step below.
  ASSERT_TRUE(remove_sort(st));
  ASSERT_TRUE(remove_filter(0, st));
  EXPECT_TRUE(tab().timeline.view().filters.empty());
  EXPECT_FALSE(tab().timeline.view().sort);

  // Node 0 is the origin that all steps grow from.
  EXPECT_EQ(delete_node(0, st).error(), "That step cannot be removed.");
  ASSERT_TRUE(delete_node(*filter, st));
  EXPECT_EQ(delete_node(*filter, st).error(), "That step cannot be removed.");
  // Taken after the deletion, and still one past the highest id: a deleted step keeps its slot, so
  // the other ids do not shift.
  const auto count = static_cast<std::uint32_t>(tab().timeline.nodes.size());
  EXPECT_EQ(delete_node(count, st).error(), "That step cannot be removed.");

  EXPECT_TRUE(rename_node(*sort, std::string("ordered"), st));
  EXPECT_EQ(tab().timeline.nodes[*sort].name, "ordered");
  EXPECT_EQ(rename_node(count, std::nullopt, st).error(), "That step is no longer in the timeline.");

  // Every step but the deleted one can still be reached, including the sort that was recorded on
  // top of it.
  for (std::uint32_t id = 0; id < count; ++id) {
    auto moved = jump(id, st);
    if (id == *filter) {
      EXPECT_EQ(moved.error(), "Something went wrong. Try again.");
    } else {
      ASSERT_TRUE(moved) << id;
      EXPECT_EQ(tab().timeline.current, id);
    }
  }
  EXPECT_EQ(jump(count, st).error(), "Something went wrong. Try again.");
}

TEST_F(Apply, RowsAreInsertedAndDeletedByGridPosition) {
  {
    std::lock_guard lock(st.mutex);
    tab().view_rows = 3;
  }
  // A row goes in above or below position at, and before is the row id it must precede, empty for
  // the end. Below row 0 gives before 1; below row 2, the last one, gives the end. For UINT64_MAX,
  // adding 1 would wrap to 0 and put the row at the top, so the end is expected there too.
  struct Case {
    std::optional<std::uint64_t> at;
    bool below;
    std::optional<state::RowId> before;
  };
  // Each on a fresh branch from the origin, where positions are row ids.
  for (const Case& c : std::vector<Case>{{std::nullopt, false, std::nullopt},
                                         {0, false, 0},
                                         {0, true, 1},
                                         {2, true, std::nullopt},
                                         {UINT64_MAX, true, std::nullopt}}) {
    ASSERT_TRUE(jump(0, st));
    auto id = insert_row(c.at, c.below, st);
    ASSERT_TRUE(id) << id.error();
    // The new row has one empty cell for each of the three columns.
    EXPECT_EQ(op_of(*id), (Op{Op::AddRows{{{"", "", ""}}, {}, c.before}}));
  }
  // An added row needs the view built before positions mean anything.
  EXPECT_EQ(insert_row(0, false, st).error(), "Still preparing the view. Try again in a moment.");

  ASSERT_TRUE(jump(0, st));
  // The arguments are a first position and a count. Three rows have positions 0 to 2, so 3 is
  // outside.
  EXPECT_EQ(delete_rows_at(3, 1, st).error(), "Those rows are not in the current view.");
  // The count is cut at the end of the view, giving rows 1 and 2. A plain 1 + UINT64_MAX would
  // wrap to 0 and select nothing.
  auto deleted = delete_rows_at(1, UINT64_MAX, st);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(op_of(*deleted), (Op{Op::DeleteRows{{1, 2}}}));
}

TEST(Rows, NothingIsSelectedBeforeAnythingIsLoaded) {
  AppState st{support::test_env()};
  // A count of zero is refused before the load is looked at, so this sentence differs from the
  // next.
  EXPECT_EQ(delete_rows_at(0, 0, st).error(), "Select some rows first.");
  EXPECT_EQ(delete_rows_at(0, 1, st).error(), "Still reading the file. Try again in a moment.");
  EXPECT_EQ(insert_row(std::nullopt, false, st).error(), "Still reading the file. Try again in a moment.");
}

TEST(Policy, ALockedColumnStaysMaskedWhateverItIsCalled) {
  // Runs in a child so that the data folder set here does not carry over to other tests. The body
  // returns "" when all holds, or a text naming the check that failed.
  test::in_quiet_child([]() -> std::string {
    fs::path data = scratch() / "data";
    fs::create_directories(data);
    std::ofstream(data / "redaction-policy.json") << R"({"columns": ["region"], "mode": "full", "note": "Ask IT."})";
    // The policy file is written and the folder set before the state is built and the file opened,
    // so that the lock applies from the first view.
    set_data_dir(data);
    AppState st{support::test_env()};
    if (auto why = open_loaded(st, put("locked.csv", SALES)); !why.empty()) return why;
    auto result = [&](Op op) {
      auto id = apply_op(op, st);
      return id ? std::string("recorded") : id.error().text;
    };
    // The sentence names the source column, region, even when the user asks for "area", and ends
    // with the note from the policy file.
    const std::string refused = "Your organisation keeps region hidden, so it cannot be shown here. Ask IT.";
    if (auto got = result(Op::Unmask{"region"}); got != refused) return "unmask: " + got;
    if (auto got = result(Op::RenameColumn{"region", "area"}); got != "recorded") return "rename: " + got;
    if (auto got = result(Op::Unmask{"area"}); got != refused) return "unmask after rename: " + got;
    // Only the refusal matters here, not its wording: "first" hides less than the policy's "full".
    if (auto got = result(Op::Mask{"area", "first"}); got == "recorded") return "weaker mask after rename recorded";
    // Neither the origin nor a tree without the mask step shows the column in clear.
    auto region_shown = [&]() -> std::string {
      std::lock_guard lock(st.mutex);
      Tab& tab = st.tabs.cur();
      auto page = view::fetch(*tab.conn, tab.headers, tab.timeline.view(), 0, 1);
      // Column 1 of the first row is "north" in SALES, so seeing that word means the mask is not
      // applied.
      return page && !page->empty() ? page->front().cells.at(1) : "?";
    };
    if (!jump(0, st) || region_shown() == "north") return "the origin shows the locked column";
    if (!delete_node(1, st) || region_shown() == "north") return "deleting the mask step shows the locked column";
    return "";
  });
}

TEST(Preview, CountsOffTheTabsLockAndRefusesAHiddenColumn) {
  AppState st{support::test_env()};
  {
    // Before any file: nothing to count.
    EXPECT_EQ(preview_change(Op::Replace{std::nullopt, "a", "b", false, false}, st).error(),
              "Still reading the file. Try again in a moment.");
  }
  ASSERT_EQ(open_loaded(st, put("preview.csv", SALES)), "");
  {
    std::lock_guard lock(st.mutex);
    // The preview has to find region under its new name and treat the dropped id as gone, just as
    // apply does.
    ASSERT_TRUE(apply_op_inner(st.tabs.cur(), Op::RenameColumn{"region", "Area"}));
    ASSERT_TRUE(apply_op_inner(st.tabs.cur(), Op::DropColumn{"id"}));
  }
  auto count = preview_change(Op::Replace{"Area", "north", "N", false, false}, st);
  ASSERT_TRUE(count) << count.error();
  // Rows 1 and 3 hold "north", so two cells would change.
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(preview_change(Op::Clean{"id", "trim"}, st).error(), "This file has no column called 'id'");
  // What apply would refuse is refused here first, in the same words.
  const Op bad_pattern = Op::DateFormat{"Area", "%d %", "auto"};
  auto applied = apply_op(bad_pattern, st);
  ASSERT_FALSE(applied);
  // Compared with what apply_op really answered instead of a fixed text, so the two cannot drift
  // apart.
  EXPECT_EQ(preview_change(bad_pattern, st).error().text, applied.error().text);
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST(AddColumn, WhileTheFileIsStillLoadingSaysSoLikeEveryOtherCommand) {
  AppState st{support::test_env()};
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    auto con = engine::open_db(support::test_env(), scratch() / "loading.duckdb");
    ASSERT_TRUE(con) << con.error();
    tab.conn = std::move(*con);
    // Set by hand, so the tab stays in the loading state for the whole test instead of racing a
    // real load.
    tab.load->value.state = Ingest::Running{};
  }
  // The formula uses no column, so the refusal can only come from the load state.
  EXPECT_EQ(apply_op(Op::AddColumn{"twice", "1 + 1", std::nullopt}, st).error(),
            "Still reading the file. Try again in a moment.");
}

TEST(Cancel, AnswersAtOnceWhileTheTabsLockIsHeldAndMatchesNamesExactly) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("cancel.csv", SALES)), "");
  // Declared before the scope that is armed on it, so it is destroyed after that scope.
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    con.emplace(std::move(*st.tabs.cur().conn->share()));
  }
  EXPECT_EQ(cancel("", st), false);
  // Registers an entry with no real work behind it, so it stays listed until the scope is reset.
  auto armed = std::make_optional<CancelScope>(st.cancels, "preview", *con);
  std::unique_lock held(st.mutex);
  // Asked from another thread while this one holds st.mutex, so a cancel that waited for the mutex
  // would show up as a timeout. "ALL" matches no entry and answers false; "preview" answers true.
  auto answer = std::async(std::launch::async,
                           [&] { return std::make_pair(cancel("ALL", st).value(), cancel("preview", st).value()); });
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::make_pair(false, true));
  held.unlock();
  EXPECT_TRUE(armed->cancelled());
  EXPECT_EQ(st.cancels.running(), std::vector<std::string>{"preview"});  // the work finishes its own entry
  // A cancelled entry still counts as running work until its scope ends, so nothing is put to rest
  // yet.
  EXPECT_EQ(rest(st), false);
  armed.reset();
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST(Rest, EveryTabRunsWithTheSmallLimitUntilWake) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("rest-a.csv", SALES)), "");
  ASSERT_EQ(open_loaded(st, put("rest-b.csv", SALES)), "");
  auto limits = [&] {
    std::lock_guard lock(st.mutex);
    std::vector<std::string> out;
    for (auto& tab : st.tabs.tabs) out.push_back(memory_limit(tab));
    return out;
  };
  // The limit before resting, which wake must bring back in both tabs.
  const auto shared_out = limits();
  ASSERT_EQ(rest(st), true);
  // DuckDB prints the limit in binary units: 244.1 MiB is about 256 million bytes.
  EXPECT_EQ(limits(), (std::vector<std::string>{"244.1 MiB", "244.1 MiB"}));
  ASSERT_TRUE(wake(st));
  EXPECT_EQ(limits(), shared_out);

  // While a file loads, nothing rests.
  {
    std::lock_guard lock(st.mutex);
    // The load slot has a mutex of its own, taken here after st.mutex.
    std::lock_guard slot(st.tabs.tabs[0].load->mutex);
    st.tabs.tabs[0].load->value.state = Ingest::Running{};
  }
  // One loading tab is enough to refuse for all of them: the limits of both stay as they were.
  EXPECT_EQ(rest(st), false);
  EXPECT_EQ(limits(), shared_out);
}

}  // namespace
}  // namespace zarnu::commands

namespace zarnu::commands {
namespace {

TEST(SearchCancel, CancellingXsearchStopsTheSearchAndAnswersCancelled) {
  AppState st{support::test_env()};
  std::string text = "a,b\n";
  // 600,000 rows keep the search busy long enough to be seen running and then cancelled.
  for (int i = 0; i < 600'000; ++i) text += "alpha beta " + std::to_string(i) + ",gamma delta epsil\n";
  ASSERT_EQ(open_loaded(st, put("search-cancel.csv", text)), "");
  // The two words are each one letter away from "gamma" and "delta" in the data.
  auto search = std::async(std::launch::async, [&] { return search_files("gammx deltb", true, false, st); });
  bool seen = false;
  for (auto until = std::chrono::steady_clock::now() + 20s; !seen && std::chrono::steady_clock::now() < until;) {
    auto running = st.cancels.running();
    seen = std::find(running.begin(), running.end(), "xsearch") != running.end();
    if (!seen) std::this_thread::sleep_for(1ms);
  }
  // Cancelling before the search is listed would find nothing to stop, so the test goes on only
  // once it has been seen.
  ASSERT_TRUE(seen);
  EXPECT_EQ(cancel("xsearch", st).value(), true);
  ASSERT_EQ(search.wait_for(120s), std::future_status::ready);
  auto answer = search.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
}

}  // namespace
}  // namespace zarnu::commands
