/*
 * Tests the list of open tabs and the helpers around a single tab. Tabs are built by hand or taken
 * from the list, moved, closed or given an in-memory database, and then checked for number,
 * position, name and memory limit. The budget test uses real files, because the limits follow the
 * size found on disk. The last test drives the timing of a step from started to finished, with a
 * start time set in the past.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/state.hpp"
#include "commands/tabs.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string that is read
    // again afterwards.
    std::string pattern = (fs::temp_directory_path() / "zarnu-tabs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path file(const std::string& name, std::uintmax_t size = 0) const {
    fs::path p = path / name;
    // The temporary stream closes at the end of this statement, before the resize. The resize then
    // cuts the file to 0 or extends it, so a 10 GiB file needs no 10 GiB of writes.
    std::ofstream(p).put('x');
    fs::resize_file(p, size);
    return p;
  }
};

Tab tab_with(std::uint64_t number, std::optional<fs::path> source = std::nullopt) {
  Tab tab;
  tab.number = number;
  tab.source = std::move(source);
  return tab;
}

// The tab numbers in list order, so one comparison checks both which tabs are there and how they
// are arranged.
std::vector<std::uint64_t> numbers(const OpenTabs& w) {
  std::vector<std::uint64_t> out;
  for (const auto& tab : w.tabs) out.push_back(tab.number);
  return out;
}

TEST(Workspace, StartsWithOneEmptyUntitledTab) {
  AppState state{support::test_env()};
  ASSERT_EQ(state.tabs.tabs.size(), 1u);
  const Tab& tab = state.tabs.tabs[0];
  EXPECT_EQ(tab.number, 0u);
  EXPECT_EQ(tab_name(tab), "Untitled");
  EXPECT_FALSE(tab.source || tab.conn || tab.db_path);
  EXPECT_TRUE(tab.headers.empty());
  EXPECT_EQ(tab.timeline.nodes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Ingest::Idle>(tab.load->value.state));
  EXPECT_TRUE(std::holds_alternative<ViewBuild::None>(tab.mat->value.state));
  EXPECT_TRUE(std::holds_alternative<Last::None>(tab.last->value.state));
  EXPECT_TRUE(std::holds_alternative<ExportJob::Idle>(tab.export_job->value.state));
  EXPECT_EQ(state.tabs.current, 0u);
  EXPECT_EQ(state.tabs.next_id, 1u);
  EXPECT_TRUE(state.cancels.running().empty());
}

TEST(OpenTabs, NumbersClampsAndPlacesTabs) {
  OpenTabs w;
  // The counter starts at 1 and is raised before it is used, so the first number handed out is 2
  // and next_id then equals the number given last.
  EXPECT_EQ(w.fresh().number, 2u);
  EXPECT_EQ(w.next_id, 2u);
  EXPECT_EQ(w.fresh().number, 3u);

  // An empty current tab is replaced in place; a tab with a source gets a new one after the last.
  OpenTabs open;
  Tab& first = take_slot(open);
  EXPECT_EQ(first.number, 2u);
  first.source = "/d/a.csv";
  EXPECT_EQ(numbers(open), (std::vector<std::uint64_t>{2}));
  take_slot(open).source = "/d/b.csv";
  EXPECT_EQ(numbers(open), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(open.current, 1u);
  // Going back to the first tab shows that the new one is placed at the end of the list, not
  // behind the current tab.
  open.current = 0;
  take_slot(open);
  EXPECT_EQ(numbers(open), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(open.current, 2u);

  // A current index left past the end names the last tab and is stored back.
  OpenTabs three;
  three.tabs.clear();
  // Tabs pushed by hand leave next_id at 1, which is why the slot taken below is number 2 although
  // 5, 6 and 7 are in use.
  for (std::uint64_t n : {5, 6, 7}) three.tabs.push_back(tab_with(n, "/d/x.csv"));
  three.current = 7;
  EXPECT_EQ(three.cur().number, 7u);
  EXPECT_EQ(three.current, 2u);
  three.current = 9;
  take_slot(three);  // clamps before looking at the current tab
  EXPECT_EQ(numbers(three), (std::vector<std::uint64_t>{5, 6, 7, 2}));
}

TEST(OpenTabs, FindsATabByNumberWhateverMovedAroundIt) {
  OpenTabs w;
  w.tabs.clear();
  for (std::uint64_t n : {2, 3, 4}) w.tabs.push_back(tab_with(n, "/d/" + std::to_string(n) + ".csv"));
  w.tabs[1].own_name = "kept";

  // The order goes from 2, 3, 4 to 3, 4, then 4, 3, then 4, 3, 2, which leaves tab 3 at position
  // 1.
  w.tabs.erase(w.tabs.begin());                                   // closed before it
  std::rotate(w.tabs.begin(), w.tabs.begin() + 1, w.tabs.end());  // moved
  w.tabs.push_back(w.fresh());                                    // opened after
  Tab* again = w.find(3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->own_name, "kept");
  EXPECT_EQ(w.position_of(3), 1u);

  // Erasing invalidates the pointer `again`, so the tab is looked up anew by its number.
  w.tabs.erase(w.tabs.begin() + 1);
  EXPECT_EQ(w.find(3), nullptr);
  EXPECT_FALSE(w.position_of(3));
}

TEST(OpenTabs, SharesTheBudgetByTheSourcesSizeNow) {
  Folder folder;
  auto with_db = [](Tab tab) {
    auto con = engine::memory_db(support::test_env());
    EXPECT_TRUE(con) << con.error();
    tab.conn = std::move(*con);
    return tab;
  };
  auto limit = [](const Tab& tab) { return tab.conn->database()->memory_limit(); };

  OpenTabs w;
  w.tabs.clear();
  w.tabs.push_back(with_db(tab_with(2, folder.file("empty.csv", 0))));
  w.tabs.push_back(with_db(tab_with(3, folder.file("big.csv", std::uintmax_t{10} << 30))));
  w.tabs.push_back(tab_with(4, folder.file("nodb.csv", 100)));
  w.tabs.push_back(with_db(tab_with(5, folder.path / "gone.csv")));
  w.rebalance("8GB");
  // A tab without a database weighs in but gets no limit; a source that went away weighs nothing.
  EXPECT_EQ(limit(w.tabs[0]), "64MB");
  // Here it is enough that a limit can be read; the exact share is checked below with two tabs.
  EXPECT_TRUE(limit(w.tabs[1]));
  EXPECT_FALSE(w.tabs[2].conn);
  EXPECT_EQ(limit(w.tabs[3]), "64MB");

  OpenTabs two;
  two.tabs.clear();
  two.tabs.push_back(with_db(tab_with(2, folder.file("zero.csv", 0))));
  two.tabs.push_back(with_db(tab_with(3, folder.file("ten.csv", std::uintmax_t{10} << 30))));
  two.rebalance("8GB");
  EXPECT_EQ(limit(two.tabs[0]), "64MB");
  // 8GB is 8192MB. The tab with the empty source is held at 64MB and the other gets the remaining
  // 8128MB.
  EXPECT_EQ(limit(two.tabs[1]), "8128MB");

  // The tab left has a source of size 0, so the weights add up to nothing, yet it receives the
  // whole budget.
  two.tabs.pop_back();
  two.rebalance("8GB");
  EXPECT_EQ(limit(two.tabs[0]), "8192MB");
}

TEST(Tabs, NamesColumnsAndConnections) {
  // The byte FF cannot occur in UTF-8 and is shown as the replacement character U+FFFD. A name of
  // the tab's own, set next, wins over the source.
  Tab tab = tab_with(2, "/d/Sales \xFF.csv");
  EXPECT_EQ(tab_name(tab), "Sales \xEF\xBF\xBD.csv");
  tab.own_name = "Book.xlsx (Q1)";
  EXPECT_EQ(tab_name(tab), "Book.xlsx (Q1)");

  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  // Unlike std::filesystem's filename(), a trailing slash or "/." is skipped, while a path ending
  // in ".." has no name.
  const Case names[] = {{"", std::nullopt},    {"/", std::nullopt}, {"/d/..", std::nullopt},  {".", std::nullopt},
                        {"/d/a.csv", "a.csv"}, {"a.csv", "a.csv"},  {"/d/folder/", "folder"}, {"/d/b.csv/.", "b.csv"}};
  for (const auto& c : names) EXPECT_EQ(file_name(c.path), c.name) << c.path;

  EXPECT_TRUE(need({"Name", "city"}, "city"));
  auto wrong_case = need({"Name", "city"}, "name");
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error(), "This file has no column called 'name'");

  Tab empty;
  auto none = shared(empty);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Open a file first.");
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  ASSERT_TRUE(con->exec("CREATE TABLE t AS SELECT 1 AS x;"));
  empty.conn = std::move(*con);
  auto second = shared(empty);
  ASSERT_TRUE(second) << second.error();
  // The table was made through the connection now held by the tab; finding it here shows that both
  // connections reach the same in-memory database.
  auto rows = second->query("SELECT x FROM t");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->scalar(), "1");
}

TEST(StepTiming, StartsByKindAndFinishesOnce) {
  Tab tab;
  tab.timeline.apply(state::Op::Sort{"a", false});
  // A start 1.5 seconds in the past gives a known lower bound without waiting for it.
  auto earlier = Clock::now() - std::chrono::milliseconds(1500);
  step_started(tab, 1, earlier);
  auto* started = std::get_if<Last::Started>(&tab.last->value.state);
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->kind, "sort");

  step_finished(*tab.last);
  auto* finished = std::get_if<Last::Finished>(&tab.last->value.state);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->kind, "sort");
  EXPECT_GE(finished->ms, 1500u);
  EXPECT_LT(finished->ms, 60'000u);
  std::uint64_t first = finished->ms;
  // The pause makes a time measured again differ from the first one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  step_finished(*tab.last);  // a second finish keeps the first time
  EXPECT_EQ(std::get<Last::Finished>(tab.last->value.state).ms, first);

  Tab none;
  step_finished(*none.last);
  EXPECT_TRUE(std::holds_alternative<Last::None>(none.last->value.state));

  step_started(tab, 0, Clock::now());
  EXPECT_EQ(std::get<Last::Started>(tab.last->value.state).kind, "origin");
  // The timeline has nodes 0 and 1, so 99 names no step and gets the general kind.
  step_started(tab, 99, Clock::now());
  EXPECT_EQ(std::get<Last::Started>(tab.last->value.state).kind, "change");
}

}  // namespace
}  // namespace zarnu::commands
