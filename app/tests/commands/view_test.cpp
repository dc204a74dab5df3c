/*
 * Drives the building of sorted and filtered views on hand-made tabs: a step is applied to the
 * timeline, kick_view answers for the step now shown, and a later call picks up what the
 * background build published. The build state, the kept views and the first rows live in the tab's
 * mat slot, which build threads share, so the tests read it under its mutex. Each build takes its
 * number from the global MAT_SEQ, which the tests read to learn a table's name or to show that
 * nothing new was started. Database objects are compared after settled() where a thread was at
 * work, since a build's clean-up can outlast its published state. The last tests cover reading:
 * which relation a query gets, leftovers in a reopened file, and the wording of failed reads.
 */
#include "commands/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "engine/database.hpp"
#include "support/temp_dir.hpp"
#include "view/paging.hpp"
#include "view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using namespace test;
using state::Op;

// Gives an empty string while the build is absent, running or failed, so it also serves as a
// readiness check. It locks the mat mutex itself; a caller must not already hold it.
std::string ready_table(Tab& tab) {
  std::lock_guard lock(tab.mat->mutex);
  auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state);
  return ready ? ready->table : std::string();
}

TEST(KickView, ViewsThatKeepRowsInPlaceAreReadyAtOnceAndBuildNothing) {
  const std::vector<Op> ops = {Op::Edit{1, "a", "z"},
                               Op::Mask{"b", "full"},
                               Op::RenameColumn{"a", "alpha"},
                               Op::AddColumn{"d", "a || b", std::nullopt},
                               Op::DropColumn{"c"},
                               Op::Highlight{"a", "eq", "1", "red", false}};
  Tab tab = loaded_tab(1, 20);
  Cancels cancels;
  for (const Op& op : ops) {
    // The steps pile up on one timeline, so the last poll answers for all six together.
    tab.timeline.apply(op);
    auto state = kick_view(tab, cancels);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->text, "ready");
    // Without a build nothing has been counted, so the state carries no row count.
    EXPECT_FALSE(state->rows);
  }
  EXPECT_TRUE(std::holds_alternative<ViewBuild::None>(tab.mat->value.state));
  EXPECT_TRUE(cancels.running().empty());
  EXPECT_TRUE(view_objects(*tab.conn).empty());
}

TEST(KickView, ASortBuildsOnceAndComesBackReadyWithItsRowCount) {
  Tab tab = loaded_tab(1, 50);
  Cancels cancels;
  step_started(tab, tab.timeline.apply(Op::Filter{"a", "equals", "3"}), Clock::now());
  // MAT_SEQ holds the number the next build will take, so it has to be read before the first
  // kick_view.
  const std::uint64_t first = MAT_SEQ.load();

  auto state = kick_view(tab, cancels);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->text, "building");
  ASSERT_TRUE(built(tab));
  ASSERT_TRUE(settled());
  state = kick_view(tab, cancels);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->text, "ready");
  EXPECT_EQ(state->rows, 7u);  // 3, 10, ..., 45
  EXPECT_EQ(ready_table(tab), "__view_" + std::to_string(first));
  EXPECT_TRUE(std::holds_alternative<Last::Finished>(tab.last->value.state));
  EXPECT_TRUE(cancels.running().empty());

  // Off and on again: the same build serves, nothing new is made.
  tab.timeline.remove_filter(0);
  // Without its filter the view is in source order and needs no build, yet the table made for the
  // filter has to survive this poll to serve again below.
  EXPECT_EQ(kick_view(tab, cancels)->text, "ready");
  tab.timeline.apply(Op::Filter{"a", "equals", "3"});
  state = kick_view(tab, cancels);
  EXPECT_EQ(state->text, "ready");
  EXPECT_EQ(state->rows, 7u);
  // One number was used in all, so putting the filter back started no second build.
  EXPECT_EQ(MAT_SEQ.load(), first + 1);
  const std::string name = "__view_" + std::to_string(first);
  EXPECT_EQ(view_objects(*tab.conn), (std::vector<std::string>{name, name + "_idx", name + "_ord"}));
}

TEST(KickView, OnlyTheLatestOfQuickBuildsPublishesAndEarlierOnesLeaveNothing) {
  Tab tab = loaded_tab(1, 200'000);
  Cancels cancels;
  tab.timeline.apply(Op::Sort{"a", false});
  ASSERT_EQ(kick_view(tab, cancels)->text, "building");
  tab.timeline.apply(Op::Sort{"b", true});
  ASSERT_EQ(kick_view(tab, cancels)->text, "building");
  // The second build took its number inside kick_view, so one less than the counter names its
  // table.
  const std::string second = "__view_" + std::to_string(MAT_SEQ.load() - 1);
  // The same key while its build runs starts nothing.
  EXPECT_EQ(kick_view(tab, cancels)->text, "building");
  EXPECT_EQ("__view_" + std::to_string(MAT_SEQ.load() - 1), second);

  ASSERT_TRUE(settled());
  auto state = kick_view(tab, cancels);
  EXPECT_EQ(state->text, "ready");
  EXPECT_EQ(state->rows, 200'000u);
  EXPECT_EQ(ready_table(tab), second);
  // The first build's objects are gone as well, which can be checked here because settled() waits
  // for clean-up too.
  EXPECT_EQ(view_objects(*tab.conn), (std::vector<std::string>{second, second + "_idx", second + "_ord"}));
  auto page = view::fetch_at(*tab.conn, second, tab.headers, 0, 1);
  ASSERT_TRUE(page);
  // b is stored as text, but the sort orders it by number: compared as text, 99999 would come
  // before 199999 in descending order.
  EXPECT_EQ(page->at(0).cells[1], "199999");
}

TEST(KickView, ABuildReadsTheFirstRowsBeforeItsSortAndTheyOutliveItsFailure) {
  Tab tab = loaded_tab(1, 1000);
  Cancels cancels;
  // A column that fails only on row 999, which the whole build reads and the first rows by `a` never do.
  tab.timeline.apply(Op::AddColumn{"d", "CASE WHEN b = '999' THEN error('late row') ELSE a END", std::nullopt});
  tab.timeline.apply(Op::Sort{"a", false});
  // Taken while the sorted step is current, to show below that the first rows were stored for this
  // very view.
  const std::string key = view::view_key(tab.timeline.view());
  ASSERT_EQ(kick_view(tab, cancels)->text, "building");
  ASSERT_TRUE(built(tab));
  ASSERT_TRUE(settled());
  std::lock_guard lock(tab.mat->mutex);
  ViewBuild& mat = tab.mat->value;
  ASSERT_TRUE(std::holds_alternative<ViewBuild::Failed>(mat.state));
  // The head is held beside the state, not inside it, so a failed build can still offer its first
  // rows.
  ASSERT_TRUE(mat.head);
  EXPECT_EQ(mat.head->key, key);
  ASSERT_EQ(mat.head->rows->size(), view::UNBUILT_READ_LIMIT);
  // a ascending, then row id: 0, 7, 14, ... for a = 0, then a = 1 from row 1.
  EXPECT_EQ(mat.head->rows->at(0).rid, 0u);
  EXPECT_EQ(mat.head->rows->at(1).rid, 7u);
  // Rows 0, 7, ..., 994 are the 143 rows with a = 0 and fill positions 0 to 142, so position 143
  // is the first with a = 1.
  EXPECT_EQ(mat.head->rows->at(143).rid, 1u);
  EXPECT_EQ(mat.head->rows->at(143).cells.back(), "1");
}

TEST(KickView, ACancelledBuildStaysFailedForItsKey) {
  Tab tab = loaded_tab(1, 2'000'000, true);
  Cancels cancels;
  tab.timeline.apply(Op::AddColumn{"d", "c || b", std::nullopt});
  tab.timeline.apply(Op::Sort{"d", false});
  ASSERT_EQ(kick_view(tab, cancels)->text, "building");
  EXPECT_EQ(cancels.running(), std::vector<std::string>{"view"});
  // The pause gives the build time to get into its query, so the cancel meets work under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(cancels.cancel("view").matched);
  ASSERT_TRUE(settled());
  const std::uint64_t after = MAT_SEQ.load();
  // Polls repeat while the view is shown. If a failed state started a new build, a cancelled one
  // would come straight back; the unchanged MAT_SEQ below shows that it does not.
  for (int poll = 0; poll < 3; ++poll) {
    auto state = kick_view(tab, cancels);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, "failed: cancelled");
  }
  EXPECT_EQ(MAT_SEQ.load(), after);
  EXPECT_TRUE(cancels.running().empty());
  EXPECT_TRUE(view_objects(*tab.conn).empty());
}

TEST(KickView, AFailedBuildLeavesTheViewBuiltBeforeKeptForAnUndo) {
  Tab tab = loaded_tab(1, 30);
  Cancels cancels;
  tab.timeline.apply(Op::Sort{"b", false});
  kick_view(tab, cancels);
  ASSERT_TRUE(settled());
  const std::string sorted = ready_table(tab);
  ASSERT_FALSE(sorted.empty());
  // A filter on a column the file does not have fails in the engine.
  const std::uint32_t before = tab.timeline.current;
  tab.timeline.apply(Op::Filter{"missing", "equals", "1"});
  kick_view(tab, cancels);
  ASSERT_TRUE(settled());
  auto state = kick_view(tab, cancels);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->text.starts_with("failed: ")) << state->text;
  EXPECT_NE(state->text.find("missing"), std::string::npos) << state->text;
  // The failed build left no objects of its own, and the earlier view's three are untouched.
  EXPECT_EQ(view_objects(*tab.conn), (std::vector<std::string>{sorted, sorted + "_idx", sorted + "_ord"}));
  tab.timeline.current = before;
  EXPECT_EQ(kick_view(tab, cancels)->text, "ready");
  EXPECT_EQ(ready_table(tab), sorted);
}

// The state once the next poll finds the build done, and whether that poll said "building" first.
std::pair<ViewState, bool> poll_until_done(Tab& tab, Cancels& cancels) {
  auto state = kick_view(tab, cancels);
  EXPECT_TRUE(state) << state.error();
  // False means that the first poll was already answered without a build, or failed. Callers that
  // assert on the second value thereby demand that a build really ran.
  if (!state || state->text != "building") return {state.value_or(ViewState{}), false};
  EXPECT_TRUE(built(tab));
  EXPECT_TRUE(settled());
  return {*kick_view(tab, cancels), true};
}

TEST(ViewKept, AnEditIsMadeFromItsParentsViewAndUndoAndRedoAreReadyAtOnce) {
  Tab tab = loaded_tab(1, 20'000);
  Cancels cancels;
  tab.timeline.apply(Op::Sort{"a", true});
  tab.timeline.apply(Op::Filter{"a", "not_equals", "3"});
  ASSERT_TRUE(poll_until_done(tab, cancels).second);
  const std::string sorted = ready_table(tab);
  const std::uint32_t parent = tab.timeline.current;

  // The grid has read the sorted view's first rows.
  auto before = view::fetch_at(*tab.conn, sorted, tab.headers, 0, 3);
  ASSERT_TRUE(before);
  // Stands in for the grid's read. The edit below can take its first rows from this page by
  // replacing one cell.
  keep_page(*tab.mat, sorted, 0, *before);

  // Position 0 holds the first row of a = 6: row 6.
  tab.timeline.apply(Op::Edit{6, "c", "edited"});
  auto state = kick_view(tab, cancels);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->text, "ready") << "a one-cell edit waits for no thread";
  const std::string edited = ready_table(tab);
  ASSERT_NE(edited, sorted);
  // An overlay over the sorted table: one view, nothing stored.
  EXPECT_EQ(view_objects(*tab.conn), (std::vector<std::string>{sorted, sorted + "_idx", sorted + "_ord", edited}));
  auto page = view::fetch_at(*tab.conn, edited, tab.headers, 0, 3);
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)[0].rid, 6u);
  EXPECT_EQ((*page)[0].cells, (std::vector<std::string>{"6", "6", "edited"}));
  EXPECT_EQ((*page)[1].cells, (std::vector<std::string>{"6", "13", "x"}));
  // The first rows are the sorted view's with the cell in place, read from no table; past them, nothing kept.
  {
    std::lock_guard lock(tab.mat->mutex);
    EXPECT_EQ(kept_page(tab.mat->value, 0, 3), std::optional(*page));
    EXPECT_EQ(kept_page(tab.mat->value, 1, 2), std::optional(view::Page(page->begin() + 1, page->end())));
    // Positions 1 to 3 are asked for but 0 to 2 are kept. A partly covered request gives nothing,
    // not a short page.
    EXPECT_EQ(kept_page(tab.mat->value, 1, 3), std::nullopt);
    // The view has 17,143 rows, so an offset of 20,000 is known to be empty. That is an empty
    // page, unlike the nullopt for rows not kept.
    EXPECT_EQ(kept_page(tab.mat->value, 20'000, 5), std::optional(view::Page{})) << "past the end";
  }

  const std::uint32_t child = tab.timeline.current;
  // Undo, redo and undo again, each answered by the first poll with its own table.
  for (auto [step, table] : {std::pair{parent, sorted}, std::pair{child, edited}, std::pair{parent, sorted}}) {
    tab.timeline.current = step;
    auto at_once = kick_view(tab, cancels);
    ASSERT_TRUE(at_once);
    EXPECT_EQ(at_once->text, "ready");
    // Rows 3, 10, ..., 19,995 have a = 3. These are 2,857 of the 20,000, and the filter leaves
    // them out.
    EXPECT_EQ(at_once->rows, 20'000u - 2857u);
    EXPECT_EQ(ready_table(tab), table);
    // Locked after ready_table, which takes the same mutex.
    std::lock_guard lock(tab.mat->mutex);
    EXPECT_EQ(kept_page(tab.mat->value, 0, 3), std::optional(table == sorted ? *before : *page)) << table;
  }
  // An edit of the column the order reads is built from the row store.
  tab.timeline.current = child;
  // With a = 0 row 6 no longer belongs at the top of the descending sort, so an overlay that keeps
  // the parent's positions would show it in the wrong place.
  tab.timeline.apply(Op::Edit{6, "a", "0"});
  ASSERT_TRUE(poll_until_done(tab, cancels).second);
  // An overlay is a single view, so an _ord object shows that this was a full build.
  EXPECT_EQ(view_objects(*tab.conn).back(), ready_table(tab) + "_ord");
}

TEST(ViewKept, KeptViewsAreFewAndTheLeastRecentlyUsedGoFirstButNeverABaseInUse) {
  Tab tab = loaded_tab(1, 500);
  Cancels cancels;
  tab.timeline.apply(Op::Sort{"b", false});
  ASSERT_TRUE(poll_until_done(tab, cancels).second);
  const std::string base = ready_table(tab);
  tab.timeline.apply(Op::Edit{3, "c", "y"});
  ASSERT_EQ(kick_view(tab, cancels)->text, "ready");
  const std::string overlay = ready_table(tab);
  const std::uint32_t edited = tab.timeline.current;
  // More filters than are kept, each a step of its own off the edited one.
  std::vector<std::string> sorts;
  for (std::size_t i = 0; i < KEPT_MAX + 2; ++i) {
    // The overlay used again each time: it outlives the older filters, and its base with it.
    tab.timeline.current = edited;
    ASSERT_EQ(kick_view(tab, cancels)->text, "ready");
    tab.timeline.apply(Op::Filter{"b", "contains", std::to_string(i)});
    // Each filter has a text of its own and so a view of its own. Asserting on the build makes
    // sure that every round adds one more view to the kept ones.
    ASSERT_TRUE(poll_until_done(tab, cancels).second) << i;
    sorts.push_back(ready_table(tab));
  }
  std::vector<std::string> kept;
  {
    std::lock_guard lock(tab.mat->mutex);
    for (const auto& k : tab.mat->value.kept) kept.push_back(k.built.name);
  }
  EXPECT_EQ(kept.size(), KEPT_MAX);
  std::sort(kept.begin(), kept.end());
  // The overlay's base stays while the overlay is kept, though used least recently.
  std::vector<std::string> want = {base, overlay};
  // Base and overlay take two of the KEPT_MAX places, which leaves KEPT_MAX - 2 for filters. Of
  // the KEPT_MAX + 2 built, the four oldest are therefore gone.
  want.insert(want.end(), sorts.end() - static_cast<std::ptrdiff_t>(KEPT_MAX - 2), sorts.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept, want);
  std::vector<std::string> objects;
  for (const std::string& name : want) {
    objects.push_back(name);
    // The overlay reads its base's tables and has no _idx or _ord of its own.
    if (name == overlay) continue;
    objects.push_back(name + "_idx");
    objects.push_back(name + "_ord");
  }
  // Sorted again because the suffixes change the order: __view_10 comes before __view_1_idx, as
  // the digit 0 sorts ahead of the underscore.
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(view_objects(*tab.conn), objects);
}

TEST(ViewKept, LeavingAStepStopsItsBuild) {
  Tab tab = loaded_tab(1, 2'000'000, true);
  Cancels cancels;
  tab.timeline.apply(Op::AddColumn{"d", "c || b", std::nullopt});
  tab.timeline.apply(Op::Sort{"d", false});
  ASSERT_EQ(kick_view(tab, cancels)->text, "building");
  // Back to a step that needs no build: the running one is stopped, not left to finish.
  tab.timeline.current = 0;
  EXPECT_EQ(kick_view(tab, cancels)->text, "ready");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(cancels.running().empty());
  EXPECT_TRUE(view_objects(*tab.conn).empty());
  // Its step shown again builds anew rather than reporting the stop.
  tab.timeline.current = static_cast<std::uint32_t>(tab.timeline.nodes.size() - 1);
  // This differs from a cancel by name, after which the same view stays failed.
  EXPECT_EQ(kick_view(tab, cancels)->text, "building");
  {
    std::lock_guard lock(tab.mat->mutex);
    auto* building = std::get_if<ViewBuild::Building>(&tab.mat->value.state);
    // The pointer leads into the shared state, so it is used only while the lock is held.
    ASSERT_TRUE(building);
    // Ends the two-million-row build early so that the test need not wait for it. The flag is set
    // before the interrupt, so a query that breaks off finds it already raised.
    building->stop->store(true);
    building->interrupt->interrupt();
  }
  ASSERT_TRUE(settled());
}

TEST(KickView, NoDatabaseOrNoThreadLeavesTheStateAsItWas) {
  // This tab has headers and a step but no connection, so a view that needs a build has nothing to
  // build from.
  Tab bare;
  bare.headers = {"a"};
  bare.timeline.apply(Op::Sort{"a", false});
  Cancels cancels;
  auto refused = kick_view(bare, cancels);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Open a file first.");
  EXPECT_TRUE(std::holds_alternative<ViewBuild::None>(bare.mat->value.state));

  Tab tab = loaded_tab(1, 10);
  tab.timeline.apply(Op::Sort{"a", false});
  testing::refuse_threads(true);
  auto state = kick_view(tab, cancels);
  // Threads are allowed again before any check, since a failed ASSERT would otherwise leave them
  // refused for the tests that follow.
  testing::refuse_threads(false);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->text, "building");
  // The answer says building, but the slot stays at None. A stored Building with no thread behind
  // it would keep later polls waiting for a build that does not exist.
  EXPECT_TRUE(std::holds_alternative<ViewBuild::None>(tab.mat->value.state));
  EXPECT_TRUE(cancels.running().empty());
  // The next poll tries again.
  EXPECT_EQ(kick_view(tab, cancels)->text, "building");
  ASSERT_TRUE(settled());
  EXPECT_EQ(kick_view(tab, cancels)->text, "ready");
}

TEST(KickView, BuildsOfTwoTabsFinishOnlyTheirOwnEntries) {
  Tab one = loaded_tab(1, 300'000, true);
  Tab two = loaded_tab(2, 10);
  Cancels cancels;
  one.timeline.apply(Op::Sort{"c", false});
  two.timeline.apply(Op::Sort{"b", true});
  // Both builds are listed under the same name, "view", so an end that removed entries by name
  // alone would take the other tab's entry too.
  kick_view(one, cancels);
  kick_view(two, cancels);
  ASSERT_TRUE(eventually([&] { return !ready_table(two).empty(); }));
  // The small build has finished; the large one is still listed while it runs, and then goes too.
  {
    std::lock_guard lock(one.mat->mutex);
    // The large build may already be done on a fast machine, and then there is nothing to check
    // here. While the lock is held and the state is Building, its entry must still be listed.
    if (std::holds_alternative<ViewBuild::Building>(one.mat->value.state)) {
      EXPECT_EQ(cancels.running(), std::vector<std::string>{"view"});
    }
  }
  ASSERT_TRUE(settled());
  EXPECT_TRUE(cancels.running().empty());
  EXPECT_FALSE(ready_table(one).empty());
}

TEST(RelationForColumns, TakesPicksOffOrUsesTheCurrentView) {
  Tab tab = loaded_tab(1, 21);
  Cancels cancels;
  // The picked values are joined by the byte 1. The literal is split in two because a hex escape
  // takes in every hex digit after it, so "\x012" would be one character.
  tab.timeline.apply(Op::Filter{"a", "one_of",
                                "1\x01"
                                "2"});
  tab.timeline.apply(Op::Filter{"b", "lt", "5"});
  const std::vector<std::string> a{"a"}, b{"b"};

  // The filter on b is a comparison, not a pick of values, so nothing is lifted. The current view
  // is needed, and it has not been built yet.
  auto building = relation_for_columns(tab, b);
  ASSERT_FALSE(building);
  EXPECT_EQ(building.error(), STILL_PREPARING);

  // Without a's pick, never built: the rows with b below 5.
  auto lifted = relation_for_columns(tab, a);
  ASSERT_TRUE(lifted) << lifted.error();
  EXPECT_EQ(lifted->second, tab.headers);
  auto rows = tab.conn->query("SELECT count(*) FROM " + lifted->first);
  ASSERT_TRUE(rows) << rows.error();
  // Rows 0 to 4. b is compared as a number, since as text 10 to 20 would also fall below 5.
  EXPECT_EQ(rows->scalar(), "5");

  kick_view(tab, cancels);
  ASSERT_TRUE(settled());
  auto current = relation_for_columns(tab, b);
  ASSERT_TRUE(current) << current.error();
  // Once the build is ready, the relation is its table's name in double quotes, ready to put into
  // a query.
  EXPECT_EQ(current->first, "\"" + ready_table(tab) + "\"");
  rows = tab.conn->query("SELECT count(*) FROM " + current->first);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->scalar(), "2");  // rows 1 and 2
}

TEST(ViewRelation, ASourceOrderViewIsReadByRowId) {
  Tab tab = loaded_tab(1, 5);
  tab.timeline.apply(Op::RenameColumn{"a", "alpha"});
  auto rel = view_relation(tab);
  ASSERT_TRUE(rel) << rel.error();
  // No kick_view came before: a rename leaves rows in place, so the relation can be read without a
  // build and is ordered by the source row id.
  EXPECT_EQ(rel->order, "__rid");
  auto rows = tab.conn->query("SELECT count(*) FROM " + rel->sql);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->scalar(), "5");
}

TEST(DropStaleViews, AKeptCopyLosesEveryLeftoverOfEveryKind) {
  work_root();
  support::TempDir dir;
  const auto file = dir / "kept.duckdb";
  {
    auto con = engine::open_db(support::test_env(), file);
    ASSERT_TRUE(con) << con.error();
    ASSERT_TRUE(
        con->exec("CREATE TABLE keep AS SELECT 1 AS x; CREATE TABLE __view_4_idx AS SELECT 1 AS __pos; "
                  "CREATE VIEW __view_4_rows AS SELECT 1 AS x; CREATE TABLE __view_5_idx AS SELECT 1 AS __pos; "
                  "CREATE VIEW __view_5 AS SELECT * FROM __view_5_idx; CREATE TABLE __view_6 AS SELECT 1 AS x; "
                  "CREATE TABLE __viewer AS SELECT 1 AS x; CREATE TABLE __view_7_chg AS SELECT 1 AS __rid; "
                  "CREATE VIEW __view_7 AS SELECT * FROM __view_5_idx, __view_7_chg; CHECKPOINT;"));
  }
  auto con = engine::open_db(support::test_env(), file);
  ASSERT_TRUE(con) << con.error();
  // Two objects of number 4, two of 5, one of 6 and two of 7. __viewer is not counted, because the
  // name pattern wants an underscore after "view".
  ASSERT_EQ(view_objects(*con).size(), 7u);
  drop_stale_views(*con);
  EXPECT_TRUE(view_objects(*con).empty());
  auto left = con->query("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables");
  ASSERT_TRUE(left);
  // Matching on "__view" alone would have taken __viewer as well.
  EXPECT_EQ(left->scalar(), "__viewer,keep");
  drop_stale_views(*con);  // nothing listed: nothing to do
}

TEST(ViewReadFailure, AReadOfABuildThatANewerOneDroppedIsStillPreparing) {
  Tab tab = loaded_tab(1, 20);
  Cancels cancels;
  tab.timeline.apply(Op::Sort{"b", false});
  kick_view(tab, cancels);
  ASSERT_TRUE(settled());
  const std::string first = ready_table(tab);
  // A query that fails while its build is still the ready one is worded as it is.
  auto bad = tab.conn->fetch("SELECT nothing FROM " + first);
  ASSERT_FALSE(bad);
  // The query asks for a column that does not exist while its table is still the ready one, so
  // waiting would not help and the real error has to show.
  EXPECT_NE(view_read_failure(bad.error(), *tab.mat, first), STILL_PREPARING);

  tab.timeline.apply(Op::Sort{"b", true});
  kick_view(tab, cancels);
  ASSERT_TRUE(settled());
  // Dropped by hand because two sorts are too few to push the first out of the kept views.
  drop_built(*tab.conn, first);  // as the build that leaves it out of the kept views does
  auto gone = tab.conn->fetch("SELECT * FROM " + first);
  ASSERT_FALSE(gone);
  EXPECT_EQ(view_read_failure(gone.error(), *tab.mat, first), STILL_PREPARING);
  // The table is gone here too, but a cancelled read is told as cancelled whatever became of its
  // build, and the failure's own text is not used.
  EXPECT_EQ(view_read_failure(Failure{Failure::Kind::cancelled, "x"}, *tab.mat, first), "cancelled");
}

}  // namespace
}  // namespace zarnu::commands
