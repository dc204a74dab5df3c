// A running pivot and a running pivot export stopped by cancel, and the pivot suggestion's slot in its tab: kept for the view it was made
// for, answered from there, and not kept when its tab closed or its view changed while it counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <future>
#include <mutex>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::loaded_tab;

bool running(AppState& st, const std::string& name) {
  const auto names = st.cancels.running();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs work on another thread and, once it is counting under `name`, calls meanwhile() with the tabs mutex
// held, so that the work cannot finish in between; its answer, or none when it ended before it was seen counting.
template <class Work, class Meanwhile>
std::optional<std::invoke_result_t<Work>> while_counting(AppState& st, Work work, Meanwhile meanwhile,
                                                         const std::string& name = "pivot") {
  auto future = std::async(std::launch::async, work);
  const bool seen = eventually([&] { return running(st, name) || future.wait_for(0s) == std::future_status::ready; }) &&
                    running(st, name);
  if (seen) {
    std::lock_guard lock(st.mutex);
    meanwhile();
  }
  EXPECT_EQ(future.wait_for(180s), std::future_status::ready);
  auto answer = future.get();
  if (!seen) return std::nullopt;
  return answer;
}

TEST(PivotCancel, ARunningPivotStopsOnCancelAndTheNextAnswers) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
  auto answer = while_counting(
      st, [&] { return pivot("b", "c", std::nullopt, "count", std::nullopt, st); },
      [&] { EXPECT_TRUE(st.cancels.cancel("pivot").matched); });
  ASSERT_TRUE(answer) << "the pivot ended before it was seen";
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());

  auto next = pivot("a", "a", std::nullopt, "sum", std::nullopt, st);
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->rows.size(), 7u);
  EXPECT_EQ(next->agg, "count");
  EXPECT_EQ(next->grand, 2'000'000.0);
}

TEST(PivotCancel, AStoppedExportLeavesTheDestinationAsItWas) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
  support::TempDir dir;
  const auto dest = dir.path() / "pivot.csv";
  std::ofstream(dest) << "before";
  auto answer = while_counting(
      st, [&] { return export_pivot(dest.string(), "b", "c", std::nullopt, "count", false, st); },
      [&] { EXPECT_TRUE(st.cancels.cancel("export").matched); }, "export");
  ASSERT_TRUE(answer) << "the export ended before it was seen";
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
  std::ifstream in(dest);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"pivot.csv"}) << "no staged file remains";
}

TEST(PivotSuggest, KeptForItsViewAndAnsweredFromTheTab) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(7, 300);
  auto first = pivot_suggest(st);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->row_col, "a");  // the one column of 2 to 40 values, a number column
  EXPECT_EQ(first->col_col, std::nullopt);
  EXPECT_EQ(first->measure, "b");
  ASSERT_EQ(first->cols.size(), 3u);
  EXPECT_EQ(first->cols[0], (replies::ColFacts{"a", 7, true, true}));
  EXPECT_EQ(first->cols[2], (replies::ColFacts{"c", 1, false, false}));

  // A mark in the kept answer shows where the next one comes from.
  Tab& tab = st.tabs.tabs[0];
  ASSERT_TRUE(tab.pivot_pick);
  tab.pivot_pick->pick.col_col = "kept";
  auto again = pivot_suggest(st);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->col_col, "kept");

  {
    std::lock_guard lock(st.mutex);
    ASSERT_TRUE(apply_op_inner(tab, state::Op{state::Op::Mask{"b", "full"}}));
  }
  auto fresh = pivot_suggest(st);
  ASSERT_TRUE(fresh) << fresh.error().text;
  // Counted again over the masked view: fewer values in b.
  EXPECT_NE(fresh->col_col, "kept");
  ASSERT_EQ(fresh->cols.size(), 3u);
  EXPECT_LT(fresh->cols[1].distinct, first->cols[1].distinct);
  ASSERT_TRUE(test::settled());
}

TEST(PivotSuggest, NotKeptWhenItsTabClosedOrItsViewChangedWhileCounting) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
  const auto suggest = [&] { return pivot_suggest(st); };
  auto changed = while_counting(
      st, suggest, [&] { EXPECT_TRUE(apply_op_inner(st.tabs.cur(), state::Op{state::Op::Mask{"c", "full"}})); });
  ASSERT_TRUE(changed) << "the count ended before it was seen";
  ASSERT_TRUE(*changed) << changed->error().text;
  EXPECT_EQ((*changed)->measure, "b");  // still answered
  EXPECT_FALSE(st.tabs.tabs[0].pivot_pick);

  // The tab closes and another of the same view takes its place.
  auto closed = while_counting(st, suggest, [&] { st.tabs.tabs[0] = loaded_tab(8, 10); });
  ASSERT_TRUE(closed) << "the count ended before it was seen";
  ASSERT_TRUE(*closed) << closed->error().text;
  EXPECT_FALSE(st.tabs.tabs[0].pivot_pick);
  ASSERT_TRUE(test::settled());
}

TEST(PivotSuggest, RefusedWithoutAFileOrWhileItLoads) {
  AppState st{support::test_env()};
  EXPECT_EQ(pivot_suggest(st).error().text, "Open a file first.");
  EXPECT_EQ(pivot("a", "b", std::nullopt, "count", std::nullopt, st).error().text, "Open a file first.");
  st.tabs.tabs[0] = loaded_tab(7, 10);
  st.tabs.tabs[0].load->value.state = Ingest::Running{};
  EXPECT_EQ(pivot_suggest(st).error().text, "Still reading the file. Try again in a moment.");
  EXPECT_EQ(pivot("a", "b", std::nullopt, "count", std::nullopt, st).error().text,
            "Still reading the file. Try again in a moment.");
}

}  // namespace
}  // namespace zarnu::commands
