// A running summary as status shows it, stopped by cancel, and the next one answering as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "commands/bodies.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::loaded_tab;

TEST(SummaryCancel, ARunningSummaryShowsItsProgressStopsOnCancelAndTheNextAnswers) {
  AppState st{support::test_env()};
  // The wide tab's c holds each row's md5, so summarizing it meets two million distinct texts,
  // slow enough for a poll to catch it at work.
  st.tabs.tabs[0] = loaded_tab(7, 2'000'000, true);
  // The lambda holds st by reference. A future from std::async waits in its destructor, and
  // running is destroyed before st, so a failed ASSERT cannot leave the thread with a dead state.
  auto running = std::async(std::launch::async, [&] { return summarize("c", std::nullopt, "count", st); });

  std::optional<replies::ProgressOut> seen;
  std::vector<std::string> cancellable;
  ASSERT_TRUE(eventually([&] {
    auto out = status(st);
    if (!out) return false;
    for (const auto& p : out->progress)
      if (p.name == "summarize") seen = p;
    cancellable = out->cancellable;
    // Polling also ends once the summary has finished, so a run too quick to be seen fails at the
    // next ASSERT instead of using up the three minutes.
    return seen.has_value() || running.wait_for(0s) == std::future_status::ready;
  }));
  ASSERT_TRUE(seen) << "the summary ended before it was seen";
  EXPECT_EQ(seen->tab, 7u);
  EXPECT_EQ(seen->total, 100u);
  EXPECT_LE(seen->done, 100u);
  EXPECT_NE(std::find(cancellable.begin(), cancellable.end(), "summarize"), cancellable.end());

  EXPECT_EQ(cancel("summarize", st).value(), true);
  ASSERT_EQ(running.wait_for(180s), std::future_status::ready);
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
  EXPECT_TRUE(st.cancels.progress().empty());

  auto next = summarize("a", std::nullopt, "count", st);
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->total, 2'000'000u);
  // Column a is i % 7, hence seven groups.
  EXPECT_EQ(next->groups.size(), 7u);
  EXPECT_EQ(next->kind, "whole");
}

}  // namespace
}  // namespace zarnu::commands
