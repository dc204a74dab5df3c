// Reading the grid: pages of loading, loaded, unbuilt and built views, and the wait for a view.
#include "commands/fetch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "index/line_index.hpp"
#include "support/child.hpp"
#include "vault/data_dir.hpp"
#include "view/paging.hpp"
#include "view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using namespace test;
using namespace std::chrono_literals;
using state::Op;

// A state whose one tab is the given one.
std::unique_ptr<AppState> with_tab(Tab tab) {
  auto st = std::make_unique<AppState>(support::test_env());
  st->tabs.tabs[0] = std::move(tab);
  return st;
}

// The page as (row id, cells) pairs; fails the test on a refusal.
std::vector<std::pair<std::uint64_t, std::vector<std::string>>> page(AppState& st, std::uint64_t start,
                                                                     std::size_t count) {
  auto reply = fetch_rows(start, count, st);
  EXPECT_TRUE(reply) << reply.error();
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> out;
  if (reply)
    for (auto& row : reply->rows) out.emplace_back(row.rid, std::move(row.cells));
  return out;
}

void set_mat(AppState& st, decltype(ViewBuild::state) state) {
  Tab& tab = st.tabs.cur();
  std::lock_guard lock(tab.mat->mutex);
  tab.mat->value.state = std::move(state);
}

std::string current_key(AppState& st) {
  return view::view_key(st.tabs.cur().timeline.view());
}

bool finished(AppState& st) {
  std::lock_guard lock(st.tabs.cur().last->mutex);
  return std::holds_alternative<Last::Finished>(st.tabs.cur().last->value.state);
}

bool all_stars(const std::string& cell) {
  return !cell.empty() && cell.find_first_not_of('*') == std::string::npos;
}

TEST(FetchRows, AnEmptyTabAsksForAFile) {
  AppState st{support::test_env()};
  EXPECT_EQ(fetch_rows(0, 10, st).error(), "Open a file first.");
  EXPECT_EQ(settle_view(st, 1s).error(), "Open a file first.");
  // Loaded but without its database (closed under the page): the same sentence.
  Tab tab = loaded_tab(1, 3);
  tab.conn.reset();
  auto gone = with_tab(std::move(tab));
  EXPECT_EQ(fetch_rows(0, 10, *gone).error(), "Open a file first.");
}

TEST(FetchRows, ASourceOrderViewPagesByRowIdAndFinishesTheStartedStep) {
  Tab tab = loaded_tab(1, 1000, true);
  tab.timeline.apply(Op::Edit{11, "b", "eleven"});
  step_started(tab, tab.timeline.apply(Op::Mask{"c", "full"}), Clock::now());
  auto st = with_tab(std::move(tab));

  auto rows = page(*st, 10, 3);
  ASSERT_EQ(rows.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].first, 10 + i);
    ASSERT_EQ(rows[i].second.size(), 3u);
    EXPECT_EQ(rows[i].second[0], std::to_string((10 + i) % 7));
    EXPECT_EQ(rows[i].second[2], std::string(32, '*'));
  }
  EXPECT_EQ(rows[1].second[1], "eleven");
  EXPECT_TRUE(finished(*st));
  EXPECT_TRUE(std::holds_alternative<ViewBuild::None>(st->tabs.cur().mat->value.state));

  EXPECT_EQ(page(*st, 998, 256).size(), 2u);
  EXPECT_TRUE(page(*st, 1000, 256).empty());
  EXPECT_TRUE(page(*st, std::uint64_t{1} << 62, 256).empty());
}

TEST(FetchRows, AnUnbuiltSortAnswersOnlyItsFirst500RowsFromOneRead) {
  Tab tab = loaded_tab(1, 1000);
  step_started(tab, tab.timeline.apply(Op::Sort{"b", true}), Clock::now());
  auto st = with_tab(std::move(tab));
  set_mat(*st, ViewBuild::Building{current_key(*st)});

  struct Case {
    std::uint64_t start;
    std::size_t count, rows;
  };
  const std::vector<Case> cases = {{0, 256, 256}, {400, 256, 100}, {499, 1, 1}, {500, 256, 0}, {900, 10, 0}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto rows = page(*st, c.start, c.count);
    ASSERT_EQ(rows.size(), c.rows);
    // b descending, read in order from the store: row ids 999, 998, ...
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].first, 999 - c.start);
    }
    if (first) {
      // Later pages come from that one read: the store itself can go.
      ASSERT_TRUE(st->tabs.cur().conn->exec("CREATE TABLE keep AS SELECT * FROM t; DROP VIEW data; DROP TABLE t;"));
      ASSERT_TRUE(
          st->tabs.cur().conn->exec("CREATE TABLE t AS SELECT * FROM keep WHERE false; CREATE VIEW data "
                                    "AS SELECT * FROM t;"));
      first = false;
    }
  }
  EXPECT_FALSE(finished(*st));

  // A failed build of the key still answers its first rows the same way.
  set_mat(*st, ViewBuild::Failed{current_key(*st), "boom"});
  EXPECT_EQ(page(*st, 0, 10).size(), 10u);
}

TEST(FetchRows, PagesAskedWhileTheBuildReadsTheFirstRowsTakeItsRowsOrReadTheirOwnWhenItGivesUp) {
  for (const bool published : {true, false}) {
    SCOPED_TRACE(published);
    Tab tab = loaded_tab(1, 1000);
    tab.timeline.apply(Op::Sort{"b", true});
    auto st = with_tab(std::move(tab));
    const std::string key = current_key(*st);
    auto coming = std::make_shared<HeadComing>();
    ViewBuild::Building building{key};
    building.head_coming = coming;
    set_mat(*st, std::move(building));
    // Rows no read of the store gives: a page holding them took them from the build.
    const view::Page head = {{7, {"x", "y", "z"}}, {8, {"u", "v", "w"}}};
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> rows;
    std::thread reader([&] { rows = page(*st, 0, 2); });
    // The page has planned to wait once it holds the build's promise of the rows.
    EXPECT_TRUE(eventually([&] { return coming.use_count() > 2; }));
    {
      Locked<ViewBuild>& mat = *st->tabs.cur().mat;
      std::lock_guard lock(mat.mutex);
      if (published) mat.value.head = ViewBuild::Head{key, std::make_shared<const view::Page>(head)};
      coming->done = true;
    }
    coming->ready.notify_all();
    reader.join();
    ASSERT_EQ(rows.size(), 2u);
    if (published) {
      EXPECT_EQ(rows[0].first, 7u);
      EXPECT_EQ(rows[1].second, (std::vector<std::string>{"u", "v", "w"}));
    } else {
      // b descending, read from the store.
      EXPECT_EQ(rows[0].first, 999u);
      EXPECT_EQ(rows[1].first, 998u);
    }
  }
}

TEST(FetchRows, AViewWithRemovedOrAddedRowsAnswersEmptyPagesUntilBuilt) {
  const std::vector<Op> ops = {Op::DeleteRows{{3}}, Op::Dedupe{{"a"}}};
  for (const Op& op : ops) {
    Tab tab = loaded_tab(1, 100);
    tab.timeline.apply(op);
    auto st = with_tab(std::move(tab));
    EXPECT_TRUE(page(*st, 0, 10).empty());
    set_mat(*st, ViewBuild::Building{current_key(*st)});
    EXPECT_TRUE(page(*st, 0, 10).empty());
  }
}

TEST(FetchRows, ABuiltViewPagesByPositionAndMasksOnEveryPath) {
  Tab tab = loaded_tab(1, 2000, true);
  tab.timeline.apply(Op::Mask{"c", "full"});
  step_started(tab, tab.timeline.apply(Op::Filter{"a", "equals", "3"}), Clock::now());
  tab.timeline.apply(Op::Sort{"b", false});
  auto st = with_tab(std::move(tab));
  auto masked = [](const auto& rows) {
    for (const auto& [rid, cells] : rows)
      if (cells.size() != 3 || !all_stars(cells[2])) return false;
    return !rows.empty();
  };

  auto before = page(*st, 0, 300);  // while nothing is built: the first rows read in order
  EXPECT_TRUE(masked(before));
  {
    std::lock_guard lock(st->mutex);
    ASSERT_TRUE(kick_view(st->tabs.cur(), st->cancels));
  }
  ASSERT_TRUE(built(st->tabs.cur()));
  ASSERT_TRUE(settled());
  auto after = page(*st, 0, 300);
  EXPECT_TRUE(masked(after));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(finished(*st));
  EXPECT_FALSE(st->tabs.cur().mat->value.head);

  // Deep positions cost the same read; 2000 / 7 rows pass the filter.
  auto deep = page(*st, 280, 100);
  ASSERT_EQ(deep.size(), 6u);
  EXPECT_TRUE(masked(deep));
  for (const auto& [rid, cells] : deep) EXPECT_EQ(rid % 7, 3u);
}

TEST(SettleView, WaitsThroughABuildAndALoad) {
  Tab tab = loaded_tab(1, 5000);
  tab.timeline.apply(Op::Sort{"b", true});
  auto st = with_tab(std::move(tab));
  ASSERT_TRUE(settle_view(*st, 60s));
  {
    std::lock_guard lock(st->tabs.cur().mat->mutex);
    auto* ready = std::get_if<ViewBuild::Ready>(&st->tabs.cur().mat->value.state);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->rows, 5000u);
  }
  ASSERT_TRUE(settled());

  // A file still loading is waited for.
  const auto file = work_root() / "settle.csv";
  {
    std::ofstream out(file);
    out << "x,y\n";
    for (int i = 0; i < 50'000; ++i) out << i << ",v" << i << "\n";
  }
  AppState loading{support::test_env()};
  ASSERT_TRUE(start_open(file.string(), loading));
  ASSERT_TRUE(settle_view(loading, 60s));
  std::lock_guard lock(loading.mutex);
  auto [loaded, rows] = ingest_done(loading.tabs.cur());
  EXPECT_TRUE(loaded);
  EXPECT_EQ(rows, 50'000u);
}

TEST(SettleView, AnswersAFailedBuildsMessageAndGivesUpAfterItsLimit) {
  Tab tab = loaded_tab(1, 10);
  tab.timeline.apply(Op::Sort{"b", true});
  auto st = with_tab(std::move(tab));
  set_mat(*st, ViewBuild::Failed{current_key(*st), "Binder Error: no column"});
  EXPECT_EQ(settle_view(*st, 1s).error(), "Binder Error: no column");

  // A build that never ends (none runs here): the wait stops at its limit.
  set_mat(*st, ViewBuild::Building{current_key(*st)});
  const auto began = Clock::now();
  EXPECT_EQ(settle_view(*st, 200ms).error(), TOO_LONG_TO_PREPARE);
  EXPECT_GE(Clock::now() - began, 200ms);
  EXPECT_LT(Clock::now() - began, 10s);
}

// A tab whose text file is still loading, paged through its own line index.
Tab loading_tab(const std::filesystem::path& file) {
  Tab tab;
  tab.number = 1;
  tab.source = file;
  tab.load->value.state = Ingest::Running{};
  auto index = index::start_index(file);
  EXPECT_TRUE(index) << index.error();
  if (index) tab.line_index = *index;
  return tab;
}

// Waits until the index has counted every row.
bool counted(Tab& tab) {
  return eventually([&] {
    std::shared_lock lock((*tab.line_index)->mutex);
    return (*tab.line_index)->done;
  });
}

TEST(FetchRows, ALoadingFilePagesThroughItsIndexWithMasksAndLocksAsStars) {
  test::in_quiet_child([]() -> std::string {
    const auto data = work_root() / "data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "redaction-policy.json") << R"({"columns": ["SSN"], "mode": "last4"})";
    set_data_dir(data);
    const auto file = work_root() / "people.csv";
    {
      std::ofstream out(file);
      out << "id,name,ssn,note\n";
      for (int i = 0; i < 3000; ++i) out << i << ",n\xC3\xA9" << i << ",123-45-" << 1000 + i << ",x\n";
    }
    Tab tab = loading_tab(file);
    if (!counted(tab)) return "the index did not finish";
    // As a restored history would: a dropped column, an edit and a mask, recorded before the load ends.
    tab.timeline.apply(Op::DropColumn{"note"});
    tab.timeline.apply(Op::Edit{2, "id", "two"});
    tab.timeline.apply(Op::Mask{"name", "full"});
    auto st = with_tab(std::move(tab));

    auto rows = page(*st, 1, 2);
    if (rows.size() != 2) return "rows: " + std::to_string(rows.size());
    using Row = std::pair<std::uint64_t, std::vector<std::string>>;
    if (rows[0] != Row{1, {"1", "***", "***********"}}) return "row 1: " + rows[0].second[1];
    if (rows[1] != Row{2, {"two", "***", "***********"}}) return "row 2: " + rows[1].second[0];
    if (page(*st, 2999, 5).size() != 1) return "the last row";
    if (!page(*st, 3000, 5).empty()) return "a page past the counted rows";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::commands
