// Opening files into tabs, the background load, and the column scans that follow it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/bodies.hpp"
#include "commands/foreground.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "commands/tabs.hpp"
#include "engine/cells.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "files/local_path.hpp"
#include "support/child.hpp"
#include "vault/data_dir.hpp"
#include "view/paging.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rogue = std::optional<std::vector<engine::NumCount>>;

using support::scratch;

using test::put;

// Twenty numbers and one stray in "n": a rogue column.
std::string people_csv() {
  std::string text = "id,n,ssn\n";
  for (int i = 0; i < 20; ++i)
    text += std::to_string(i) + "," + std::to_string(i * 3) + ",1234" + std::to_string(i) + "\n";
  text += "20,oops,zz\n";
  return text;
}

template <class T>
T read_slot(const Shared<T>& slot) {
  std::lock_guard lock(slot->mutex);
  return slot->value;
}

// Waits until no load or scan works any more.
bool settle(std::chrono::milliseconds limit = 120s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (background_work() == 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The failure text of the tab's load, or none while it has not failed.
std::optional<std::string> failure_of(const Tab& tab) {
  auto state = read_slot(tab.load).state;
  if (auto* failed = std::get_if<Ingest::Failed>(&state)) return failed->failure.text;
  return std::nullopt;
}

bool loading(const Tab& tab) {
  return std::holds_alternative<Ingest::Running>(read_slot(tab.load).state);
}

// Runs nothing until told: threads asked for are kept, so a test sees the moment before they start.
struct HeldThreads {
  std::vector<std::move_only_function<void()>> work;
  Spawner old;
  HeldThreads() {
    old = set_spawner([this](std::move_only_function<void()> w) {
      work.push_back(std::move(w));
      return true;
    });
  }
  ~HeldThreads() { set_spawner(std::move(old)); }
  void run_all() {
    for (auto& w : work) w();
    work.clear();
  }
};

TEST(Open, ACsvOpensIntoANewCurrentTabAndLoadsInTheBackground) {
  AppState st{support::test_env()};
  fs::path csv = put("people.csv", people_csv());
  auto first = start_open(csv.string(), st);
  ASSERT_TRUE(first) << first.error();
  auto second = start_open(csv.string(), st);
  ASSERT_TRUE(second) << second.error();
  {
    std::lock_guard lock(st.mutex);
    // The empty first tab gave way to the first file; the second file was appended and made current.
    ASSERT_EQ(st.tabs.tabs.size(), 2u);
    EXPECT_EQ(*first, 2u);
    EXPECT_EQ(*second, 3u);
    EXPECT_EQ(st.tabs.current, 1u);
    const Tab& tab = st.tabs.cur();
    EXPECT_EQ(tab.number, *second);
    EXPECT_EQ(tab.source, csv);
    EXPECT_TRUE(tab.line_index.has_value());
    EXPECT_TRUE(tab.source_mark && tab.load_started && tab.conn);
    EXPECT_EQ(tab.load_secs, 0.1);  // a small file still gets the shortest estimate
    // Named by the clock and a counter, so files opened in the same millisecond never share a database.
    auto counter = [](const fs::path& db) -> std::optional<std::uint64_t> {
      std::string name = db.filename().string();
      std::size_t dash = name.rfind('-');
      if (!name.starts_with("zarnu-") || !name.ends_with(".duckdb") || dash <= 6) return std::nullopt;
      std::string ms = name.substr(6, dash - 6), n = name.substr(dash + 1, name.size() - dash - 8);
      if (ms.find_first_not_of("0123456789") != std::string::npos || n.empty()) return std::nullopt;
      return std::stoull(n);
    };
    auto a = counter(*st.tabs.tabs[0].db_path), b = counter(*tab.db_path);
    ASSERT_TRUE(a && b) << *tab.db_path;
    EXPECT_EQ(*b, *a + 1);
    EXPECT_EQ(tab.db_path->parent_path(), *support::test_env().session());
  }
  ASSERT_TRUE(settle());

  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  EXPECT_TRUE(tab.headers.empty());  // the tab takes its headers at the first look
  EXPECT_EQ(ingest_done(tab), std::make_pair(true, std::uint64_t{21}));
  EXPECT_EQ(tab.headers, (std::vector<std::string>{"id", "n", "ssn"}));
  EXPECT_EQ(tab.timeline.nodes.size(), 1u);  // no policy, no steps
  auto last_state = read_slot(tab.last).state;
  auto* last = std::get_if<Last::Finished>(&last_state);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->kind, "load");
  EXPECT_TRUE(st.cancels.running().empty());
  // The load's own scan decided the kinds and found the stray.
  auto kinds = read_slot(tab.kinds);
  ASSERT_TRUE(kinds);
  EXPECT_TRUE(kinds->id_cols.contains("id") || kinds->number_cols.contains("id"));
  auto rogue = read_slot(tab.rogue);
  ASSERT_TRUE(rogue);
  ASSERT_FALSE(rogue->empty());
  EXPECT_EQ(rogue->front(), (engine::NumCount{"n", 21, 1}));
  // After the first counts the rows were copied into the working database, and `data` reads them there.
  auto con = tab.conn->share();
  ASSERT_TRUE(con);
  auto copied = con->query("SELECT (SELECT count(*) FROM __rows), (SELECT count(*) FROM data)");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->cells, (std::vector<std::vector<std::optional<std::string>>>{{"21", "21"}}));
  auto view = con->query("SELECT sql FROM duckdb_views() WHERE view_name = 'data'");
  ASSERT_TRUE(view && view->scalar()) << (view ? "no view" : view.error());
  EXPECT_NE(view->scalar()->find("__rows"), std::string::npos);
}

TEST(Open, ParquetAndJsonGetNoLineIndexAndParquetItsFixedEstimate) {
  fs::path parquet = scratch() / "files" / "blank.parquet";
  fs::create_directories(parquet.parent_path());
  ASSERT_TRUE(engine::create_private_empty_file(support::test_env(), parquet, {"a", "b"}));
  fs::path json = put("rows.json", R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y"}])");
  fs::path ndjson = put("rows.ndjson", "{\"a\": 1}\n{\"a\": 2}\n{\"a\": 3}\n");
  struct Case {
    fs::path file;
    std::uint64_t rows;
  };
  for (const auto& c : {Case{parquet, 1}, Case{json, 2}, Case{ndjson, 3}}) {
    SCOPED_TRACE(c.file.filename().string());
    AppState st{support::test_env()};
    ASSERT_TRUE(start_open(c.file.string(), st));
    {
      std::lock_guard lock(st.mutex);
      EXPECT_FALSE(st.tabs.cur().line_index.has_value());
      if (c.file == parquet) {
        EXPECT_EQ(st.tabs.cur().load_secs, 0.5);
      }
    }
    ASSERT_TRUE(settle());
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(ingest_done(st.tabs.cur()), std::make_pair(true, c.rows));
  }
}

TEST(Open, ARefusedOpenLeavesAnEmptyTabCurrent) {
  AppState st{support::test_env()};
  fs::path csv = put("a.csv", "x\n1\n");
  ASSERT_TRUE(start_open(csv.string(), st));
  auto old = files::set_volume_probe([](const fs::path&) { return files::Volume::network; });
  auto refused = start_open(csv.string(), st);
  files::set_volume_probe(old);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().text.empty());

  {
    std::lock_guard lock(st.mutex);
    ASSERT_EQ(st.tabs.tabs.size(), 2u);
    EXPECT_EQ(st.tabs.current, 1u);
    const Tab& tab = st.tabs.cur();
    EXPECT_GT(tab.number, st.tabs.tabs[0].number);
    EXPECT_FALSE(tab.source || tab.conn || tab.db_path || tab.line_index);
    EXPECT_TRUE(std::holds_alternative<Ingest::Idle>(read_slot(tab.load).state));
  }
  // The next file takes that empty tab's place rather than a third one.
  ASSERT_TRUE(start_open(csv.string(), st));
  ASSERT_TRUE(settle());
  std::lock_guard lock(st.mutex);
  EXPECT_EQ(st.tabs.tabs.size(), 2u);
  EXPECT_EQ(st.tabs.cur().source, csv);
}

TEST(Open, FailedLoadsEndWithNothingInProgress) {
  // An empty file, and a load with no thread to run on.
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("empty.csv", "").string(), st));
  ASSERT_TRUE(settle());
  {
    std::lock_guard lock(st.mutex);
    const Tab& tab = st.tabs.cur();
    EXPECT_EQ(failure_of(tab), "This file is empty.");
    EXPECT_EQ(tab.load_secs, 0);  // nothing to estimate from
    EXPECT_TRUE(std::holds_alternative<Last::None>(read_slot(tab.last).state));
    EXPECT_FALSE(read_slot(tab.rogue).has_value());
    EXPECT_TRUE(st.cancels.running().empty());
  }

  Spawner old = set_spawner([](std::move_only_function<void()>) { return false; });
  auto opened = start_open(put("b.csv", "x\n1\n").string(), st);
  set_spawner(std::move(old));
  ASSERT_TRUE(opened);
  std::lock_guard lock(st.mutex);
  const Tab& tab = st.tabs.cur();
  EXPECT_EQ(failure_of(tab), "Could not start reading the file. Try again.");
  EXPECT_TRUE(std::holds_alternative<Last::None>(read_slot(tab.last).state));
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST(Open, CancellingReadEndsTheLoadCancelled) {
  // Large enough that the copy is still going when the cancel comes.
  fs::path big = scratch() / "files" / "big.csv";
  fs::create_directories(big.parent_path());
  {
    std::ofstream out(big, std::ios::binary);
    out << "a,b,c,d\n";
    std::string line;
    for (int i = 0; i < 3'000'000; ++i) {
      line = std::to_string(i) + ",text " + std::to_string(i % 977) + "," + std::to_string(i * 7) + ",2024-01-0" +
             std::to_string(1 + i % 9) + "\n";
      out << line;
    }
  }
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(big.string(), st));
  Shared<Ingest> load;
  {
    std::lock_guard lock(st.mutex);
    load = st.tabs.cur().load;
    EXPECT_EQ(st.cancels.running(), std::vector<std::string>{"read"});
  }
  // An interrupt between two statements is dropped, so the cancel is sent again until the load ends.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::holds_alternative<Ingest::Running>(read_slot(load).state) && std::chrono::steady_clock::now() < until) {
    st.cancels.cancel("read");
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(settle());
  std::lock_guard lock(st.mutex);
  const Tab& tab = st.tabs.cur();
  EXPECT_EQ(failure_of(tab), "cancelled");
  EXPECT_TRUE(std::holds_alternative<Last::None>(read_slot(tab.last).state));
  EXPECT_TRUE(st.cancels.running().empty());
  EXPECT_FALSE(read_slot(tab.rogue).has_value());
  std::error_code ec;
  fs::remove(big, ec);
}

TEST(Open, APolicyLockedColumnGetsOneMaskStepAndNoStrayCount) {
  test::in_quiet_child([]() -> std::string {
    fs::path data = scratch() / "data";
    fs::create_directories(data);
    std::ofstream(data / "redaction-policy.json") << R"({"columns": ["SSN"], "mode": "last4"})";
    set_data_dir(data);
    AppState st{support::test_env()};
    // "ssn" has a stray too, but a locked column is never counted.
    auto opened = start_open(put("locked.csv", people_csv()).string(), st);
    if (!opened) return opened.error().text;
    if (!settle()) return "the load did not end";
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return "not loaded";
    ingest_done(tab);
    auto visible = tab.timeline.visible();
    if (visible.size() != 2) return "steps: " + std::to_string(visible.size());
    if (!visible[1].op || *visible[1].op != state::Op{state::Op::Mask{"ssn", "last4"}}) return "not the mask step";
    auto rogue = read_slot(tab.rogue);
    if (!rogue || rogue->size() != 1 || rogue->front().col != "n") return "the stray scan counted a locked column";
    return "";
  });
}

TEST(Scan, ABurstOfDelayedScansCountsTheLastViewOnce) {
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("burst.csv", people_csv()).string(), st));
  ASSERT_TRUE(settle());
  std::uint64_t before = scans_begun();
  RogueSlot rogue;
  KindsSlot kinds;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    ASSERT_TRUE(ingest_done(tab).first);
    rogue = tab.rogue;
    kinds = tab.kinds;
    ASSERT_EQ(read_slot(rogue)->size(), 2u);  // n and ssn
    // Three steps in quick succession, the last masking the rogue column.
    for (state::Op op : {state::Op{state::Op::DropColumn{"id"}}, state::Op{state::Op::Mask{"ssn", "full"}},
                         state::Op{state::Op::Mask{"n", "full"}}}) {
      tab.timeline.apply(op);
      start_scan(tab, false);
    }
    // Delayed scans keep the old counts until one replaces them.
    EXPECT_EQ(read_slot(rogue)->size(), 2u);
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ(scans_begun() - before, 1u);
  EXPECT_EQ(read_slot(rogue), Rogue(std::vector<engine::NumCount>{}));
  EXPECT_TRUE(read_slot(kinds).has_value());
}

// Wide enough that the checks read the file's cells in place of a statement per batch of columns: they must find
// what the narrow file shows, at the load (read from the row store) and after a step (read through its view).
TEST(Scan, AWideFileIsCheckedAsANarrowOneIs) {
  std::string text = "id,n,ssn";
  for (int c = 0; c < 80; ++c) text += ",x" + std::to_string(c);
  text += "\n";
  for (int i = 0; i < 21; ++i) {
    text += std::to_string(i) + "," + (i == 20 ? std::string("oops") : std::to_string(i * 3)) + ",1234" +
            std::to_string(i);
    for (int c = 0; c < 80; ++c) text += "," + std::to_string(c % 2 ? i + c : i * c) + (c % 3 ? "" : ".5");
    text += "\n";
  }
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("wide.csv", text).string(), st));
  ASSERT_TRUE(settle());
  RogueSlot rogue;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    ASSERT_EQ(ingest_done(tab), std::make_pair(true, std::uint64_t{21}));
    auto kinds = read_slot(tab.kinds);
    ASSERT_TRUE(kinds);
    EXPECT_TRUE(kinds->number_cols.contains("x0") && kinds->number_cols.contains("x79"));
    EXPECT_TRUE(kinds->mostly_cols.contains("n"));
    rogue = tab.rogue;
    EXPECT_EQ(read_slot(rogue), Rogue(std::vector<engine::NumCount>{{"n", 21, 1}}));
    tab.timeline.apply(state::Op{state::Op::DropColumn{"id"}});
    {
      std::lock_guard slot(rogue->mutex);
      rogue->value.reset();
    }
    start_scan(tab, true);
  }
  ASSERT_TRUE(settle());
  EXPECT_EQ(read_slot(rogue), Rogue(std::vector<engine::NumCount>{{"n", 21, 1}}));
}

// A wide file's pages and finds read its kept cells: they must show what a narrow file holding some of the same
// columns shows, and what the view's own SQL reads after steps that keep the cells (an edit, a drop, a move, a
// rename), whether the file's dialect was named to the reader (no quotes) or searched for (a quoted cell).
TEST(WideFile, PagesAndFindsShowTheCellsANarrowFileShows) {
  constexpr int WIDE = 90;
  const std::vector<int> kept = {0, 1, 2, 88, 89};
  auto cell = [](int r, int c) -> std::string {
    if ((r + c) % 11 == 0) return "";
    if (c % 3 == 0) return std::to_string(r * 7 + c);
    return (c % 3 == 1 ? " w" : "\u00e9t") + std::to_string((r + c) % 13);
  };
  for (const bool quoted : {false, true}) {
    SCOPED_TRACE(quoted ? "quoted" : "plain");
    std::string wide, narrow;
    for (int c = 0; c < WIDE; ++c) wide += (c ? ",c" : "c") + std::to_string(c);
    for (int c : kept) narrow += (narrow.empty() ? "c" : ",c") + std::to_string(c);
    wide += "\n";
    narrow += "\n";
    for (int r = 0; r < 40; ++r) {
      for (int c = 0; c < WIDE; ++c) {
        const std::string text = quoted && r == 5 && c == 1 ? "\"a,b\"" : cell(r, c);
        wide += (c ? "," : "") + text;
      }
      for (std::size_t i = 0; i < kept.size(); ++i)
        narrow += (i ? "," : "") + (quoted && r == 5 && kept[i] == 1 ? "\"a,b\"" : cell(r, kept[i]));
      wide += "\n";
      narrow += "\n";
    }
    AppState wide_st{support::test_env()}, narrow_st{support::test_env()};
    ASSERT_TRUE(start_open(put(quoted ? "wide-q.csv" : "wide.csv", wide).string(), wide_st));
    ASSERT_TRUE(start_open(put(quoted ? "narrow-q.csv" : "narrow.csv", narrow).string(), narrow_st));
    ASSERT_TRUE(settle());
    {
      std::lock_guard lock(wide_st.mutex);
      ASSERT_TRUE(cells_kept(wide_st.tabs.cur()));
    }

    auto wide_page = fetch_rows(3, 256, wide_st);
    auto narrow_page = fetch_rows(3, 256, narrow_st);
    ASSERT_TRUE(wide_page && narrow_page);
    ASSERT_EQ(wide_page->rows.size(), 37u);
    ASSERT_EQ(narrow_page->rows.size(), 37u);
    for (std::size_t r = 0; r < wide_page->rows.size(); ++r) {
      ASSERT_EQ(wide_page->rows[r].cells.size(), std::size_t{WIDE});
      EXPECT_EQ(wide_page->rows[r].rid, narrow_page->rows[r].rid);
      for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(wide_page->rows[r].cells[static_cast<std::size_t>(kept[i])], narrow_page->rows[r].cells[i]);
    }
    for (const char* needle : {"w3", "\u00e9t1", "A,B", "nowhere"}) {
      auto in_wide = find_cell(needle, std::nullopt, 4, false, false, wide_st);
      auto in_narrow = find_cell(needle, "c1", 4, false, false, narrow_st);
      auto one_column = find_cell(needle, "c1", 4, false, false, wide_st);
      ASSERT_TRUE(in_wide && in_narrow && one_column);
      ASSERT_EQ(one_column->has_value(), in_narrow->has_value()) << needle;
      if (*one_column) {
        EXPECT_EQ(std::tie((*one_column)->rid, (*one_column)->col, (*one_column)->wrapped),
                  std::tie((*in_narrow)->rid, (*in_narrow)->col, (*in_narrow)->wrapped));
      }
      if (std::string(needle) == "w3") {
        // The first row after 4 holding it, at the first of its columns that does.
        ASSERT_TRUE(*in_wide);
        int row = -1, col = -1;
        for (int r = 5; r < 40 && row < 0; ++r)
          for (int c = 0; c < WIDE && col < 0; ++c)
            if (cell(r, c).find("w3") != std::string::npos) row = r, col = c;
        EXPECT_EQ((*in_wide)->rid, static_cast<std::uint64_t>(row));
        EXPECT_EQ((*in_wide)->col, static_cast<std::uint64_t>(col));
      }
    }

    // After steps that keep the cells, a page is what the view's SQL reads.
    std::lock_guard lock(wide_st.mutex);
    Tab& tab = wide_st.tabs.cur();
    tab.timeline.apply(state::Op{state::Op::Edit{7, "c2", "edited"}});
    tab.timeline.apply(state::Op{state::Op::DropColumn{"c0"}});
    tab.timeline.apply(state::Op{state::Op::MoveColumn{"c89", 1}});
    tab.timeline.apply(state::Op{state::Op::RenameColumn{"c3", "third"}});
    const state::View view = tab.timeline.view();
    ASSERT_TRUE(view::cell_positions(tab.headers, view));
    auto con = shared(tab);
    ASSERT_TRUE(con);
    auto direct = view::fetch(*con, tab.headers, view, 2, 30);
    auto from_cells = view::fetch_cells(*con, engine::PAGE_CELLS, tab.headers, view, 2, 30);
    ASSERT_TRUE(direct && from_cells);
    EXPECT_EQ(*from_cells, *direct);
    EXPECT_EQ((*from_cells)[5].cells[2], "edited");
  }
}

TEST(Scan, PushTabScansAtOnceAndMakesTheTabCurrent) {
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("first.csv", people_csv()).string(), st));
  ASSERT_TRUE(settle());

  Tab made;
  fs::path db = *support::test_env().session() / "zarnu-joined.duckdb";
  auto con = engine::open_db(support::test_env(), db);
  ASSERT_TRUE(con) << con.error();
  ASSERT_TRUE(engine::ingest(*con, put("joined.csv", people_csv())));
  made.conn = std::move(*con);
  made.db_path = db;
  made.headers = {"id", "n", "ssn"};
  {
    std::lock_guard slot(made.load->mutex);
    made.load->value.state = Ingest::Done{made.headers, 21};
  }
  {
    std::lock_guard slot(made.rogue->mutex);
    made.rogue->value = std::vector<engine::NumCount>{{"old", 1, 1}};
  }
  RogueSlot rogue = made.rogue;

  HeldThreads held;
  {
    std::lock_guard lock(st.mutex);
    made.number = st.tabs.fresh().number;
    std::uint64_t number = made.number;
    st.tabs.tabs.emplace(st.tabs.tabs.begin(), st.tabs.fresh());  // another tab before, current stays on tab 0
    st.tabs.current = 0;
    st.tabs.push_tab(std::move(made));
    EXPECT_EQ(st.tabs.current, st.tabs.tabs.size() - 1);
    EXPECT_EQ(st.tabs.cur().number, number);
    EXPECT_EQ(st.tabs.cur().db_path, db);
    EXPECT_FALSE(read_slot(rogue).has_value());  // cleared before the scan starts
  }
  ASSERT_EQ(held.work.size(), 1u);
  held.run_all();
  ASSERT_TRUE(read_slot(rogue).has_value());
  EXPECT_EQ(read_slot(rogue)->front().col, "n");
}

TEST(Scan, PauseAndResumeRedoOnlyTheCounting) {
  EXPECT_FALSE(pause_after_load());

  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("pause.csv", people_csv()).string(), st));
  ASSERT_TRUE(settle());
  engine::Connection con = [&] {
    std::lock_guard lock(st.mutex);
    EXPECT_TRUE(ingest_done(st.tabs.cur()).first);
    return std::move(*shared(st.tabs.cur()));
  }();
  Tab* tab = &st.tabs.cur();
  KindsSlot kinds = tab->kinds;
  RogueSlot rogue = tab->rogue;
  Rogue counted = read_slot(rogue);
  ASSERT_TRUE(counted && !counted->empty());

  // A scan over a relation slow enough to be caught counting.
  std::vector<std::string> cols = {"id", "n", "ssn"};
  std::thread scan([&] {
    after_load(con, cols, cols, "(SELECT d.* FROM data d, range(3000000)) t", kinds, rogue, [] { return true; });
  });
  bool paused = false;
  while (!paused) paused = pause_after_load();
  // Sent again until the scan ends: an interrupt between two statements is lost.
  while (pause_after_load()) std::this_thread::sleep_for(5ms);
  scan.join();
  EXPECT_FALSE(read_slot(rogue).has_value());
  auto decided = read_slot(kinds);
  ASSERT_TRUE(decided);

  // Resuming keeps the kinds as they stand (a marker shows they are not decided again) and counts once more.
  engine::ColumnKinds marker = *decided;
  marker.money_cols.insert("marker");
  {
    std::lock_guard slot(kinds->mutex);
    kinds->value = marker;
  }
  std::uint64_t before = scans_begun();
  resume_after_load(st);
  ASSERT_TRUE(settle());
  EXPECT_EQ(scans_begun() - before, 1u);
  EXPECT_EQ(read_slot(rogue), counted);
  EXPECT_EQ(read_slot(kinds), marker);
  // A finished scan is not resumed.
  resume_after_load(st);
  ASSERT_TRUE(settle());
  EXPECT_EQ(scans_begun() - before, 1u);
}

TEST(Scan, AScanGivesWayToACommandAndCountsTheSameOnceItIsOver) {
  AppState st{support::test_env()};
  ASSERT_TRUE(start_open(put("way.csv", people_csv()).string(), st));
  ASSERT_TRUE(settle());
  auto connect = [&] {
    std::lock_guard lock(st.mutex);
    return std::move(*shared(st.tabs.cur()));
  };
  engine::Connection con = connect(), other = connect();
  KindsSlot kinds = st.tabs.cur().kinds;
  RogueSlot rogue = st.tabs.cur().rogue;
  const Rogue counted = read_slot(rogue);
  ASSERT_TRUE(counted && !counted->empty());

  // Counting is slow until the table says otherwise.
  ASSERT_TRUE(other.exec("CREATE TABLE repeat_rows AS SELECT 3000000 AS n;"));
  std::vector<std::string> cols = {"id", "n", "ssn"};
  std::thread scan([&] {
    after_load(con, cols, cols, "(SELECT d.* FROM data d, range((SELECT n FROM repeat_rows))) t", kinds, rogue,
               [] { return true; });
  });
  auto until = [](auto holds) {
    for (auto end = std::chrono::steady_clock::now() + 120s; !holds();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  };
  ASSERT_TRUE(until([] { return detail::steps_running() > 0; }));

  // A command starts: the count stops and waits, and nothing is stored meanwhile.
  std::optional<CancelScope> command(std::in_place, st.cancels, "pivot", other);
  EXPECT_EQ(foreground_running(), 1u);
  ASSERT_TRUE(until([] { return detail::steps_running() == 0 && detail::steps_waiting() > 0; }));
  EXPECT_EQ(read_slot(rogue), counted);
  ASSERT_TRUE(other.exec("UPDATE repeat_rows SET n = 1;"));
  command.reset();
  scan.join();

  // Once it is over the count runs again whole: the same columns, not none.
  Rogue after = read_slot(rogue);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), counted->size());
  for (std::size_t i = 0; i < after->size(); ++i) EXPECT_EQ((*after)[i].col, (*counted)[i].col);
  EXPECT_EQ(foreground_running(), 0u);
}

// Closing a tab leaves none of its work behind: a load not yet begun, a scan waiting for a command to end, and a
// scan caught counting all stop, and nothing more is stored in the closed tab's slots.
TEST(Scan, ClosingATabStopsItsLoadAndScans) {
  auto until = [](auto holds) {
    for (auto end = std::chrono::steady_clock::now() + 120s; !holds();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  };
  AppState st{support::test_env()};
  const fs::path csv = put("closing.csv", people_csv());
  auto slots_of_current = [&] {
    std::lock_guard lock(st.mutex);
    const Tab& tab = st.tabs.cur();
    return std::tuple(tab.load, tab.kinds, tab.rogue, tab.closed);
  };
  auto close_current = [&] {
    std::size_t index;
    {
      std::lock_guard lock(st.mutex);
      index = st.tabs.current;
    }
    ASSERT_TRUE(close_tab(index, st));
  };

  {
    // The load thread has not begun when the tab closes: it copies nothing and starts no scan.
    HeldThreads held;
    ASSERT_TRUE(start_open(csv.string(), st));
    auto [load, kinds, rogue, closed] = slots_of_current();
    close_current();
    const std::uint64_t scans = scans_begun();
    held.run_all();
    const Ingest ended = read_slot(load);
    auto* failed = std::get_if<Ingest::Failed>(&ended.state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure.kind, Failure::Kind::cancelled);
    EXPECT_EQ(scans_begun(), scans);
  }
  {
    // The scan after the load waits while a command runs; the tab closes meanwhile.
    std::optional<Foreground> command(std::in_place);
    ASSERT_TRUE(start_open(csv.string(), st));
    auto [load, kinds, rogue, closed] = slots_of_current();
    ASSERT_TRUE(until([] { return detail::steps_waiting() > 0; }));
    close_current();
    command.reset();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(std::holds_alternative<Ingest::Done>(read_slot(load).state));
    EXPECT_FALSE(read_slot(kinds).has_value());
    EXPECT_FALSE(read_slot(rogue).has_value());
  }
  {
    // A scan caught counting a relation it would take hours to count.
    ASSERT_TRUE(start_open(csv.string(), st));
    ASSERT_TRUE(settle());
    auto [load, kinds, rogue, closed] = slots_of_current();
    ASSERT_TRUE(read_slot(rogue).has_value());
    engine::Connection con = [&] {
      std::lock_guard lock(st.mutex);
      return std::move(*shared(st.tabs.cur()));
    }();
    std::vector<std::string> cols = {"id", "n", "ssn"};
    std::atomic<bool> ended{false};
    std::thread scan([&, kinds = kinds, rogue = rogue, closed = closed] {
      after_load(con, cols, cols, "(SELECT d.* FROM data d, range(100000000000)) t", kinds, rogue,
                 [] { return true; }, nullptr, closed);
      ended = true;
    });
    ASSERT_TRUE(until([] { return detail::steps_running() > 0; }));
    close_current();
    const bool stopped = until([&] { return ended.load(); });
    if (!stopped) pause_after_load();  // so the thread can be joined
    scan.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(read_slot(rogue).has_value());
  }
  EXPECT_TRUE(settle());
}

TEST(Scan, KindsOnDemand) {
  AppState st{support::test_env()};
  {
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(kinds_set(st.tabs.cur()), std::unexpected(std::string("Open a file first.")));
  }
  {
    HeldThreads held;  // the load never runs: the tab is still loading
    ASSERT_TRUE(start_open(put("kinds.csv", people_csv()).string(), st));
    EXPECT_TRUE(kinds_ready(st));
    std::lock_guard lock(st.mutex);
    EXPECT_TRUE(loading(st.tabs.cur()));
    EXPECT_FALSE(read_slot(st.tabs.cur().kinds).has_value());
    held.run_all();  // load and scan, here and now
  }
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  ASSERT_TRUE(ingest_done(tab).first);
  auto scanned = read_slot(tab.kinds);
  ASSERT_TRUE(scanned);
  {
    std::lock_guard slot(tab.kinds->mutex);
    tab.kinds->value.reset();
  }
  auto decided = kinds_set(tab);
  ASSERT_TRUE(decided) << decided.error();
  EXPECT_EQ(*decided, *scanned);
  EXPECT_EQ(read_slot(tab.kinds), scanned);
}

}  // namespace
}  // namespace zarnu::commands
