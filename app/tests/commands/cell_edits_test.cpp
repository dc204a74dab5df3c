// Cell edits and find on tabs built by hand: positions bounded by the view's own row count whatever status last
// reported, and a find stopped while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using namespace test;
using namespace std::chrono_literals;
using state::Op;

bool quiet() {
  return eventually([] { return background_work() == 0 && !background_busy(); });
}

const Op& current_op(Tab& tab) {
  return *tab.timeline.nodes.at(tab.timeline.current).op;
}

TEST(CellEdits, PositionsAreBoundedByTheViewsOwnRowCountNotTheLastReportedOne) {
  struct Case {
    const char* what;
    std::uint64_t reported, start;
    Op::Paste expected;
  };
  // Five rows of a, b, c.
  const std::vector<Case> cases = {
      {"no count yet after the load", 0, 4, Op::Paste{{{4, "a", "x"}, {4, "b", "y"}}, {{"p", "q", ""}}}},
      {"a larger count left from another view", 1000, 5, Op::Paste{{}, {{"x", "y", ""}, {"p", "q", ""}}}},
  };
  for (const Case& c : cases) {
    AppState st{support::test_env()};
    st.tabs.tabs[0] = loaded_tab(1, 5);
    st.tabs.tabs[0].view_rows = c.reported;
    auto id = paste_at(c.start, 0, {{"x", "y"}, {"p", "q"}}, st);
    ASSERT_TRUE(id) << c.what << ": " << id.error();
    EXPECT_EQ(current_op(st.tabs.cur()), Op{c.expected}) << c.what;
    ASSERT_TRUE(quiet());
  }

  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(1, 5);
  st.tabs.tabs[0].view_rows = 1000;
  ASSERT_TRUE(paint_at(3, 50, {}, "red", st));
  EXPECT_EQ(current_op(st.tabs.cur()), (Op{Op::Paint{{3, 4}, {}, "red"}}));
  auto filled = fill_down("b", 0, true, std::nullopt, st);
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(filled->rows, 4u);
  EXPECT_EQ(current_op(st.tabs.cur()), (Op{Op::FillDown{"b", {{1, 4, 0}}, 4, "0", "copy"}}));
  ASSERT_TRUE(quiet());

  // A row inserted above the fourth row goes there, not to the end, while status has no count yet.
  AppState fresh{support::test_env()};
  fresh.tabs.tabs[0] = loaded_tab(1, 5);
  fresh.tabs.tabs[0].view_rows = 0;
  ASSERT_TRUE(insert_row(3, false, fresh));
  const auto& added = std::get<Op::AddRows>(current_op(fresh.tabs.cur()).v);
  EXPECT_EQ(added.before, std::optional<state::RowId>(3));
  ASSERT_TRUE(quiet());
}

TEST(FindCell, AStoppedSearchAnswersCancelledAndLeavesNothingRegistered) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(1, 4'000'000, true);
  auto search =
      std::async(std::launch::async, [&] { return find_cell("no such text", std::nullopt, -1, false, false, st); });
  ASSERT_TRUE(eventually([&] {
    auto running = st.cancels.running();
    return std::find(running.begin(), running.end(), "find") != running.end() ||
           search.wait_for(0s) == std::future_status::ready;
  }));
  EXPECT_TRUE(st.cancels.cancel("find").matched);
  auto answer = search.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());

  // Nothing found is an answer, not an error, and finishes the same way.
  auto none = find_cell("no such text", "a", 3'999'990, false, true, st);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_TRUE(st.cancels.running().empty());
}

}  // namespace
}  // namespace zarnu::commands
