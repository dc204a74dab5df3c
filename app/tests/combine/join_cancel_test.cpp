// Cancelling a combination at each of its cancellable steps, and two combinations running at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>

#include "commands/bodies.hpp"
#include "commands/view_support.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using test::eventually;
using test::loaded_tab;

// The session folder's file names that begin with the prefix.
std::set<std::string> session_files(AppState& st, const std::string& prefix) {
  std::set<std::string> out;
  auto folder = st.tabs.env.session();
  EXPECT_TRUE(folder) << folder.error();
  if (!folder) return out;
  for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) out.insert(name);
  }
  return out;
}

bool running_join(AppState& st) {
  auto names = st.cancels.running();
  return std::find(names.begin(), names.end(), "join") != names.end();
}

// Two large tabs whose column a holds seven values: every join on a pairs each row with a seventh of the other
// side's, far more rows than any run finishes before it is cancelled.
class JoinCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(loaded_tab(1, ROWS, true));
    st.tabs.tabs.push_back(loaded_tab(2, ROWS, true));
    st.tabs.next_id = 2;
    st.tabs.current = 0;
  }
  void TearDown() override { (void)wipe_work_files(st); }

  // Runs the work on another thread, cancels "join" once it runs, and gives the work's result.
  template <class Work>
  auto cancelled_run(Work work) {
    auto result = std::async(std::launch::async, work);
    EXPECT_TRUE(eventually([&] { return running_join(st) || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    (void)st.cancels.cancel("join");
    return result.get();
  }

  static constexpr std::uint64_t ROWS = 2'000'000;
  AppState st{support::test_env()};
};

TEST_F(JoinCancel, WhileSnapshotsAreWritten) {
  // An append's own count is not cancellable: the only registration is the snapshots'.
  auto out = cancelled_run([&] { return join_check(1, "", "", "append", 0, st); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "cancelled");
  EXPECT_EQ(session_files(st, "zarnu-join-"), std::set<std::string>{});
  std::lock_guard lock(st.mutex);
  EXPECT_FALSE(st.tabs.join_cache);
}

TEST_F(JoinCancel, WhileACheckCountsAndWhileAnApplyWrites) {
  // The pair is written once by a check that counts nothing registered.
  ASSERT_TRUE(join_check(1, "", "", "append", 0, st));
  const auto pair = session_files(st, "zarnu-join-");
  ASSERT_EQ(pair.size(), 2u);

  auto counted = cancelled_run([&] { return join_check(1, "a", "a", "inner", 0, st); });
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().text, "cancelled");

  const auto databases = session_files(st, "zarnu-1");
  auto applied = cancelled_run([&] { return join_apply(1, "a", "a", "full", 0, st); });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text, "cancelled");
  EXPECT_EQ(session_files(st, "zarnu-1"), databases) << "no database of the result is left";
  EXPECT_EQ(session_files(st, "zarnu-join-"), pair) << "the cached pair stays for the next try";
  std::lock_guard lock(st.mutex);
  EXPECT_EQ(st.tabs.tabs.size(), 2u);
  EXPECT_EQ(st.tabs.current, 0u);
}

TEST(JoinAtOnce, TwoChecksOnDifferentPairsBothAnswer) {
  AppState st{support::test_env()};
  st.tabs.tabs.clear();
  for (std::uint64_t n = 1; n <= 3; ++n) st.tabs.tabs.push_back(loaded_tab(n, 200'000, true));
  st.tabs.next_id = 3;
  auto one = std::async(std::launch::async, [&] { return join_check(1, "b", "b", "inner", 0, st); });
  auto two = std::async(std::launch::async, [&] { return join_check(2, "b", "b", "left", 1, st); });
  auto first = one.get();
  auto second = two.get();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(first->result_rows, 200'000u);
  EXPECT_EQ(second->result_rows, 200'000u);
  // The pair stored last is cached; the other went once its check was done with it.
  EXPECT_EQ(session_files(st, "zarnu-join-").size(), 2u);
  (void)wipe_work_files(st);
}

}  // namespace
}  // namespace zarnu::commands
