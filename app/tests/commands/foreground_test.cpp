#include "commands/foreground.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "commands/cancels.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using namespace std::chrono_literals;

// A query that runs for minutes unless stopped.
constexpr const char* LONG_QUERY = "SELECT sum(a.range * b.range) FROM range(1000000) a, range(1000000) b";

engine::Connection database() {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  return std::move(*con);
}

template <class Holds>
bool until(Holds holds) {
  for (auto end = std::chrono::steady_clock::now() + 120s; !holds();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs the long query on its first attempt and a short one after, counting the attempts and whether any command
// ran when each began.
struct Steps {
  engine::Connection& con;
  std::atomic<int> attempts{0};
  std::atomic<std::uint64_t> commands_at_second{99};
  std::atomic<std::chrono::steady_clock::time_point> second_began{};
  std::expected<engine::Rows, Failure> operator()() {
    if (attempts.fetch_add(1) > 0) {
      second_began = std::chrono::steady_clock::now();
      commands_at_second = foreground_running();
      return con.fetch("SELECT 42");
    }
    return con.fetch(LONG_QUERY);
  }
};

TEST(Foreground, BackgroundWorkStandsAsideForACommandAndRunsAgainAfter) {
  auto con = database();
  Cancels cancels;
  Steps steps{con};
  std::atomic<bool> stop{false};
  auto done = std::async(std::launch::async, [&] { return give_way(con, stop, std::ref(steps)); });
  ASSERT_TRUE(until([] { return detail::steps_running() > 0; }));

  // Every registration counts, however many overlap; the work waits until the last one ends.
  std::optional<CancelScope> first(std::in_place, cancels, "pivot", con), second(std::in_place, cancels, "scan");
  EXPECT_EQ(foreground_running(), 2u);
  ASSERT_TRUE(until([] { return detail::steps_waiting() > 0; }));
  first.reset();
  EXPECT_EQ(steps.attempts, 1);
  // Not the moment the last one ends: the window is still drawing what it answered.
  const auto last_ended = std::chrono::steady_clock::now();
  second.reset();
  auto result = done.get();
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->scalar(), "42");
  EXPECT_EQ(steps.attempts, 2);
  EXPECT_EQ(steps.commands_at_second, 0u);
  EXPECT_GE(steps.second_began.load() - last_ended, detail::settle_time);
}

TEST(Foreground, WorkStoppedOtherwiseIsNotRunAgain) {
  auto con = database();
  for (bool by_flag : {true, false}) {
    Steps steps{con};
    std::atomic<bool> stop{false};
    auto done = std::async(std::launch::async, [&] { return give_way(con, stop, std::ref(steps)); });
    ASSERT_TRUE(until([] { return detail::steps_running() > 0; }));
    // A pause sets the flag; a bare interrupt comes from no command. Sent until the work returns: one landing
    // between two statements is lost.
    if (by_flag) stop = true;
    while (done.wait_for(5ms) != std::future_status::ready) con.interrupt_handle()->interrupt();
    auto result = done.get();
    ASSERT_FALSE(result) << by_flag;
    EXPECT_EQ(result.error().kind, Failure::Kind::cancelled) << by_flag;
    EXPECT_EQ(steps.attempts, 1) << by_flag;
  }
}

}  // namespace
}  // namespace zarnu::commands
