/*
 * Polls the status command on tabs assembled by hand and compares its JSON reply, as whole text or
 * field by field. A typical test loads or fakes a tab, polls, waits for the background threads to
 * settle and polls again, because a row count or view build started by one poll is only answered
 * by a later one. Polling therefore changes state: it clamps the current tab and starts counts, so
 * the number and order of polls matter. Several tests take the state's mutex before touching a
 * tab, since those background threads share it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/bodies.hpp"
#include "replies/records.hpp"
#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "engine/source_mark.hpp"
#include "index/line_index.hpp"
#include "support/temp_dir.hpp"
#include "view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using namespace test;
using nlohmann::ordered_json;
using state::Op;

// A failed status is reported here and answered as a null JSON value, so the caller's key lookups
// yield null and fail their own checks instead of ending the test run. Parsing into the ordered
// type keeps the keys as they were written.
ordered_json poll(AppState& st) {
  auto out = status(st);
  EXPECT_TRUE(out) << out.error();
  return out ? ordered_json::parse(replies::to_text(*out)) : ordered_json();
}

// Comparing the whole text fixes the order of the keys and the choice between null, an empty
// string and an empty list for each. The untouched timeline already holds node 0, the origin, yet
// the tab reports 0 steps: the origin is not counted as one.
TEST(Status, AnEmptyTabAnswersEveryKeyInOrder) {
  AppState st{support::test_env()};
  auto out = status(st);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(replies::to_text(*out),
            R"({"file":"","headers":[],"indexed_rows":0,"index_complete":false,"scan_pct":0,"scan_error":null,)"
            R"("ingest":"idle","read_pct":0,"read_eta":"","rejected":0,"rogue":[],"cancellable":[],"total_rows":0,)"
            R"("view_rows":0,"query_mode":false,"current":0,)"
            R"("nodes":[{"id":0,"parent":null,"label":"Opened the file","kind":"origin","target":"","name":null}],)"
            R"("view_state":"ready","masked":[],"marks":[],"paints":[],"filters":[],"sort":null,"export":"",)"
            R"("tabs":[{"id":0,"name":"Untitled","path":null,"stale":false,"rows":0,"active":true,"steps":0,)"
            R"("current":0}],"last_what":"","last_ms":0,"doing_what":"","source_warning":null,"progress":[]})");
}

// With two tabs and index 5, the first poll marks tabs by comparing with 5, so neither is active,
// and also clamps the index to 1, the last tab. The file name in that same reply already comes
// from tab 1, and the second poll marks it active.
TEST(Status, TabsAreActiveByTheIndexAsItWasBeforeTheClamp) {
  AppState st{support::test_env()};
  st.tabs.tabs.push_back(st.tabs.fresh());
  st.tabs.tabs[1].own_name = "Mine";
  st.tabs.current = 5;
  ordered_json out = poll(st);
  ASSERT_EQ(out["tabs"].size(), 2u);
  EXPECT_FALSE(out["tabs"][0]["active"]);
  EXPECT_FALSE(out["tabs"][1]["active"]);
  EXPECT_EQ(st.tabs.current, 1u);
  EXPECT_EQ(out["file"], "Mine");
  EXPECT_TRUE(poll(st)["tabs"][1]["active"]);
}

TEST(Status, WhileATextFileLoadsTheIndexAnswersForTheView) {
  work_root();
  support::TempDir dir;
  const auto csv = dir / "people.csv";
  support::write_text(csv, "name,city,age\nann,oslo,30\nbob,rome,41\ncy,lima,25\n");
  AppState st{support::test_env()};
  Tab& tab = st.tabs.tabs[0];
  tab.source = csv;
  auto index = index::start_index(csv);
  ASSERT_TRUE(index) << index.error();
  tab.line_index = *index;
  // The indexing thread sets the flag under this mutex, so it is read under a shared lock. Waiting
  // for it makes the row counts below exact rather than a snapshot of a partial index.
  ASSERT_TRUE(eventually([&] {
    std::shared_lock lock((*index)->mutex);
    return (*index)->done;
  }));
  // The load is only declared to be running; no thread performs it. It therefore cannot finish
  // between polls, and whatever the replies know of the file comes from the line index.
  tab.load->value.state = Ingest::Running{};
  tab.load_started = Clock::now();
  tab.load_secs = 5;  // too short for words
  tab.timeline.apply(Op::DropColumn{"city"});
  tab.timeline.apply(Op::RenameColumn{"name", "who"});

  ordered_json out = poll(st);
  EXPECT_EQ(out["file"], "people.csv");
  EXPECT_EQ(out["headers"], ordered_json({"name", "age"}));  // dropped left out, no rename
  EXPECT_EQ(out["ingest"], "running");
  EXPECT_EQ(out["query_mode"], false);
  EXPECT_EQ(out["view_state"], "ready");
  // Four lines were written and the header is not a row, so all three row counts are 3.
  EXPECT_EQ(out["indexed_rows"], 3);
  EXPECT_EQ(out["total_rows"], 3);
  EXPECT_EQ(out["view_rows"], 3);
  EXPECT_EQ(out["index_complete"], true);
  EXPECT_EQ(out["scan_pct"], 100);
  EXPECT_EQ(out["read_eta"], "");
  EXPECT_LT(out["read_pct"].get<int>(), 100);
  EXPECT_EQ(out["tabs"][0]["steps"], 2);

  // The expected duration is 200 seconds and hardly any time has passed since the start, which
  // leaves about 3.3 minutes, worded as 3.
  tab.load_secs = 200;
  EXPECT_EQ(poll(st)["read_eta"], "3 min left");
  // Without an index nothing is known of the columns yet.
  tab.line_index.reset();
  out = poll(st);
  EXPECT_EQ(out["headers"], ordered_json::array());
  EXPECT_EQ(out["view_rows"], 0);
}

// Follows one view from its plain count through a build to the new count. The first poll starts
// counting the loaded view, so the test settles before it expects 40, and the filter then moves
// the view to building and back to ready.
TEST(Status, ASortReportsBuildingThenTheBuiltRowCount) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 40);
  // Set by hand so that the reply has one entry to show: 40 filled values in b, 2 of them bad. It
  // stays apart from the rejected count, which remains 0.
  st.tabs.tabs[0].rogue->value = std::vector<engine::NumCount>{{"b", 40, 2}};
  ordered_json out = poll(st);
  EXPECT_EQ(out["rogue"], ordered_json::parse(R"([{"col":"b","filled":40,"bad":2}])"));
  EXPECT_EQ(out["rejected"], 0);
  EXPECT_EQ(out["ingest"], "done");
  EXPECT_EQ(out["query_mode"], true);
  EXPECT_EQ(out["read_pct"], 100);
  EXPECT_EQ(out["headers"], ordered_json({"a", "b", "c"}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(poll(st)["view_rows"], 40);  // counted on its own thread

  {
    // The step is applied and announced under one lock, so no background thread sees the timeline
    // changed without the matching start time.
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    step_started(tab, tab.timeline.apply(Op::Filter{"a", "equals", "2"}), Clock::now());
  }
  out = poll(st);
  EXPECT_EQ(out["view_state"], "building");
  EXPECT_EQ(out["cancellable"], ordered_json({"view"}));
  EXPECT_EQ(out["view_rows"], 40);  // the last count until the build is ready
  EXPECT_EQ(out["doing_what"], "filter");
  ASSERT_TRUE(settled());
  out = poll(st);
  EXPECT_EQ(out["view_state"], "ready");
  EXPECT_EQ(out["view_rows"], 6);  // 2, 9, 16, 23, 30, 37
  EXPECT_EQ(out["total_rows"], 40);
  EXPECT_EQ(out["last_what"], "filter");
  EXPECT_EQ(out["doing_what"], "");
  EXPECT_EQ(out["cancellable"], ordered_json::array());
}

// A count passes through two places: its key sits in counts_started while a thread works on it,
// and the result moves to row_counts when it is done. A key left behind in the first would block
// later attempts, so the test checks that it is removed both after a refused thread and after a
// finished count.
TEST(Status, OneCountPerKeyAndKnownCountsComeBackAtOnce) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 25);
  {
    std::lock_guard lock(st.mutex);
    st.tabs.cur().timeline.apply(Op::Edit{0, "a", "z"});
  }
  testing::refuse_threads(true);
  poll(st);
  EXPECT_TRUE(st.tabs.cur().counts_started.empty());  // without a thread a later poll tries again
  testing::refuse_threads(false);

  poll(st);
  poll(st);
  {
    std::lock_guard lock(st.mutex);
    // At most one, not exactly one: the count may already have finished and removed its key by the
    // time the lock is taken. Two polls in a row must not leave two.
    EXPECT_LE(st.tabs.cur().counts_started.size(), 1u);
  }
  ASSERT_TRUE(settled());
  EXPECT_TRUE(st.tabs.cur().counts_started.empty());
  EXPECT_EQ(st.tabs.cur().row_counts.size(), 1u);
  EXPECT_EQ(poll(st)["view_rows"], 25);
  EXPECT_FALSE(background_busy());  // the known count is not counted again
}

// Masks, renames and new columns keep every row: the count made before them stands, and nothing counts beside the
// first page after them. A filter is counted on its own.
TEST(Status, StepsThatKeepEveryRowShareOneCount) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 25);
  poll(st);
  ASSERT_TRUE(settled());
  EXPECT_EQ(poll(st)["view_rows"], 25);
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    tab.timeline.apply(Op::Mask{"a", "full"});
    tab.timeline.apply(Op::RenameColumn{"b", "bee"});
    tab.timeline.apply(Op::Edit{0, "c", "z"});
  }
  // The mask, the rename and the edit change values or names but no row, so the count of 25 is
  // answered at once, with no thread started and still a single entry in row_counts.
  EXPECT_EQ(poll(st)["view_rows"], 25);
  EXPECT_TRUE(st.tabs.cur().counts_started.empty());
  EXPECT_FALSE(background_busy());
  EXPECT_EQ(st.tabs.cur().row_counts.size(), 1u);

  {
    std::lock_guard lock(st.mutex);
    // Every row held x in column c until the edit set row 0 to z, so the filter keeps 25 - 1 = 24.
    // Reusing the shared count here would wrongly answer 25.
    st.tabs.cur().timeline.apply(Op::Filter{"c", "equals", "x"});
  }
  poll(st);
  ASSERT_TRUE(settled());
  EXPECT_EQ(poll(st)["view_rows"], 24);  // all but the edited row
}

// Threads are refused throughout, so no real count can arrive and the replies show only the
// fallback. The first poll replaces the line index's 27 with the 25 rows the load reported. That
// replacement happens once: the 30 set afterwards is left standing.
TEST(Status, UntilTheViewIsCountedTheFirstLoadedStatusAnswersTheRowsLoaded) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 25);
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    tab.timeline.apply(Op::Edit{0, "a", "z"});
    tab.view_rows = 27;  // as the line index counted it, with two lines the load could not read
  }
  testing::refuse_threads(true);
  EXPECT_EQ(poll(st)["view_rows"], 25);
  {
    std::lock_guard lock(st.mutex);
    st.tabs.cur().view_rows = 30;  // a count reported for the loaded rows stands until the view is counted
  }
  EXPECT_EQ(poll(st)["view_rows"], 30);
  // The switch is not tied to this state, so it has to be turned back before other tests run. The
  // checks above use EXPECT so that a failure still reaches this line.
  testing::refuse_threads(false);
}

// The load is marked done with 3 rows, but the tab has no database connection to count with.
// Status answers an error for the whole reply, and no key stays in counts_started as if a count
// were under way.
TEST(Status, ALoadedTabWithoutADatabaseCannotCount) {
  AppState st{support::test_env()};
  st.tabs.tabs[0].load->value.state = Ingest::Done{{"a"}, 3};
  auto out = status(st);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Open a file first.");
  EXPECT_TRUE(st.tabs.cur().counts_started.empty());
}

// The rename comes after the steps that name column a, so the reply has to carry both names.
// Filters and the sort keep the recorded name in col and add the current one as shown, while marks
// and paints give only the current one. A paint with no columns covers the whole row and answers a
// null col.
TEST(Status, FiltersKeepTheRecordedNameMarksAndPaintsTakeTheShownOne) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 10);
  Tab& tab = st.tabs.tabs[0];
  tab.timeline.apply(Op::Filter{"a", "lt", "5"});
  tab.timeline.apply(Op::Sort{"b", true});
  tab.timeline.apply(Op::Highlight{"a", "eq", "1", "red", false});
  tab.timeline.apply(Op::Paint{{4}, {"a"}, "blue"});
  tab.timeline.apply(Op::Paint{{5}, {}, "green"});
  tab.timeline.apply(Op::RenameColumn{"a", "alpha"});
  tab.timeline.apply(Op::Mask{"c", "full"});
  tab.timeline.apply(Op::Mask{"b", "last4"});

  ordered_json out = poll(st);
  EXPECT_EQ(out["filters"], ordered_json::parse(R"([{"col":"a","kind":"lt","value":"5","shown":"alpha"}])"));
  EXPECT_EQ(out["sort"], ordered_json::parse(R"({"col":"b","desc":true,"shown":"b"})"));
  EXPECT_EQ(out["marks"], ordered_json::parse(R"([{"col":"alpha","kind":"eq","value":"1","tone":"red","row":false}])"));
  EXPECT_EQ(out["paints"], ordered_json::parse(R"([{"rid":4,"col":"alpha","tone":"blue"},)"
                                               R"({"rid":5,"col":null,"tone":"green"}])"));
  // Listed with b first although c was masked first, so the order is not that of the steps.
  EXPECT_EQ(out["masked"], ordered_json::parse(R"([{"col":"b","mode":"last4"},{"col":"c","mode":"full"}])"));
  EXPECT_EQ(out["headers"], ordered_json({"alpha", "b", "c"}));
  EXPECT_EQ(out["tabs"][0]["steps"], 8);
  // The poll set background work going for the filtered and sorted view; it is waited out before
  // the state it uses goes out of scope.
  ASSERT_TRUE(settled());
}

// The mark has to be taken while the file exists, as it is what later checks compare against. A
// file that has since been removed counts as changed: the tab turns stale and a warning appears.
TEST(Status, ASourceThatChangedIsStaleWithItsWarning) {
  work_root();
  support::TempDir dir;
  const auto csv = dir / "s.csv";
  support::write_text(csv, "a\n1\n");
  AppState st{support::test_env()};
  st.tabs.tabs[0].source = csv;
  st.tabs.tabs[0].source_mark = engine::source_mark(csv);
  ordered_json out = poll(st);
  EXPECT_EQ(out["tabs"][0]["stale"], false);
  EXPECT_EQ(out["tabs"][0]["path"], csv.string());
  EXPECT_TRUE(out["source_warning"].is_null());
  std::filesystem::remove(csv);
  out = poll(st);
  EXPECT_EQ(out["tabs"][0]["stale"], true);
  EXPECT_EQ(out["source_warning"], *engine::source_warning(csv, *st.tabs.tabs[0].source_mark));
}

TEST(Status, ExportProgressInWords) {
  struct Case {
    ExportJob job;
    std::string words;
  };
  // Running holds the rows done and the total: 50 of 200 gives 25%, and a total of 0 gives 0%
  // instead of dividing by zero. Done holds rows, name and sheets, and the sheets are mentioned
  // only from the second on.
  const Case cases[] = {
      {{ExportJob::Idle{}}, ""},
      {{ExportJob::Running{"out.csv", 50, 200}}, "writing out.csv\u2026 25%"},
      {{ExportJob::Running{"out.csv", 7, 0}}, "writing out.csv\u2026 0%"},
      {{ExportJob::Done{1200, "out.xlsx", 1}}, "saved 1200 rows to out.xlsx"},
      {{ExportJob::Done{1200, "out.xlsx", 2}}, "saved 1200 rows to out.xlsx across 2 sheets"},
      {{ExportJob::Failed{"the disk is full"}}, "export failed: the disk is full"},
  };
  AppState st{support::test_env()};
  for (const Case& c : cases) {
    st.tabs.cur().export_job->value = c.job;
    EXPECT_EQ(poll(st)["export"], c.words);
  }
}

}  // namespace
}  // namespace zarnu::commands
