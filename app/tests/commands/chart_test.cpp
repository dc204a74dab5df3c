// A running chart suggestion stopped by cancel, and the next one answering as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::loaded_tab;

TEST(ChartCancel, ARunningPickStopsOnCancelAndTheNextAnswers) {
  AppState st{support::test_env()};
  st.tabs.tabs[0] = loaded_tab(3, 2'000'000, true);
  // `running` is declared after `st`, and a future from std::async blocks when destroyed, so an
  // early ASSERT return still waits for the pick before the state it uses goes away.
  auto running = std::async(std::launch::async, [&] { return pick_chart(std::nullopt, std::nullopt, false, st); });

  bool seen = false;
  ASSERT_TRUE(eventually([&] {
    auto out = status(st);
    if (out)
      for (const auto& p : out->progress) seen = seen || p.name == "pick";
    // Also stops polling once the pick has ended, so a missed pick fails at the next assertion
    // instead of using up the whole wait.
    return seen || running.wait_for(0s) == std::future_status::ready;
  }));
  ASSERT_TRUE(seen) << "the pick ended before it was seen";
  EXPECT_EQ(cancel("pick", st).value(), true);
  // Bounded, because get() alone would hang if the cancel were ignored.
  ASSERT_EQ(running.wait_for(180s), std::future_status::ready);
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());

  // a holds the numbers 0 to 6.
  auto next = pick_chart(std::string("a"), std::nullopt, false, st);
  ASSERT_TRUE(next) << next.error().text;
  // The outer result carries errors; the inner optional is empty when there is no chart to
  // suggest.
  ASSERT_TRUE(*next);
  EXPECT_EQ((*next)->col, "a");
  EXPECT_EQ((*next)->kind, "histogram");
}

}  // namespace
}  // namespace zarnu::commands
