// Cancelling the build of a value-matching result, and what a finished result leaves in its database.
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

// Matches ".duckdb" anywhere in the name, so a companion file such as a ".duckdb.wal" counts as a
// leftover too. Without a session folder it records a failure and returns an empty set, as ASSERT
// cannot be used in a function that returns a value.
std::set<std::string> result_databases(AppState& st) {
  std::set<std::string> out;
  auto folder = st.tabs.env.session();
  EXPECT_TRUE(folder) << folder.error();
  if (!folder) return out;
  for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zarnu-") && name.find(".duckdb") != std::string::npos &&
        !name.starts_with("zarnu-join-"))
      out.insert(name);
  }
  return out;
}

// The matching build registers under the name "join", which is also the name the test cancels.
bool running_join(AppState& st) {
  auto names = st.cancels.running();
  return std::find(names.begin(), names.end(), "join") != names.end();
}

class MatchBuild : public ::testing::Test {
 protected:
  // Leaves exactly two tabs of equal length with ids 1 and 2, `next_id` at the highest id in use,
  // and the first tab current.
  void open_two(std::uint64_t rows) {
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(loaded_tab(1, rows, true));
    st.tabs.tabs.push_back(loaded_tab(2, rows, true));
    st.tabs.next_id = 2;
    st.tabs.current = 0;
  }
  void TearDown() override { (void)wipe_work_files(st); }
  AppState st{support::test_env()};
};

TEST_F(MatchBuild, ACancelDuringTheBuildAnswersCancelledAndLeavesNoDatabaseAndNoTab) {
  // Column a holds seven values on both sides: every left row meets a seventh of the right ones, far more rows
  // than a build finishes before it is cancelled.
  open_two(2'000'000);
  // The preview writes the snapshots, so the apply's only registration is its build.
  ASSERT_TRUE(match_preview(1, "a", "a", 0, st));
  // Taken after the preview, so files it wrote are in both sets and the comparison shows only what
  // the apply left.
  const auto before = result_databases(st);
  auto result = std::async(std::launch::async, [&] { return match_apply(1, "a", "a", 0, st); });
  // The second condition ends the wait when the apply returns before its build is seen running;
  // the checks below then report that result.
  ASSERT_TRUE(eventually([&] {
    return running_join(st) || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  (void)st.cancels.cancel("join");
  // Waits for the worker to end, so the folder and the tabs are read only after the apply has
  // finished with them.
  auto applied = result.get();
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text, "cancelled");
  EXPECT_EQ(result_databases(st), before) << "no database of the result is left";
  std::lock_guard lock(st.mutex);
  EXPECT_EQ(st.tabs.tabs.size(), 2u);
  EXPECT_EQ(st.tabs.current, 0u);
}

TEST_F(MatchBuild, AFinishedResultHoldsItsRowsAndNoPairTable) {
  open_two(1000);
  auto applied = match_apply(1, "b", "b", 0, st);
  ASSERT_TRUE(applied) << applied.error().text;
  EXPECT_EQ(*applied, 1000u);
  std::lock_guard lock(st.mutex);
  ASSERT_EQ(st.tabs.tabs.size(), 3u);
  // The result is appended and becomes the current tab.
  EXPECT_EQ(st.tabs.current, 2u);
  Tab& tab = st.tabs.tabs[2];
  // The matched value's column is named after the right key; the other right columns clash with
  // left names and take " 2".
  EXPECT_EQ(tab.headers, (std::vector<std::string>{"a", "b", "c", "match", "b (matched)", "a 2", "c 2"}));
  ASSERT_TRUE(tab.db_path);
  EXPECT_TRUE(std::filesystem::exists(*tab.db_path));
  // information_schema.tables lists views as well as tables, so a leftover of either sort would
  // show here.
  auto tables = tab.conn->query("SELECT table_name FROM information_schema.tables ORDER BY 1");
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_EQ(tables->cells.size(), 1u);
  EXPECT_EQ(tables->cells[0][0], "data");
  // Row ids run 0 .. n-1, and every row matched its own b exactly.
  auto ids = tab.conn->query(
      "SELECT min(__rid), max(__rid), count(DISTINCT __rid), count(*) FILTER (WHERE match = 'exact' AND "
      "b = \"b (matched)\" AND a = \"a 2\") FROM data");
  ASSERT_TRUE(ids) << ids.error();
  // A minimum of 0, a maximum of 999 and 1000 distinct ids together rule out gaps and repeats.
  EXPECT_EQ(ids->cells[0], (std::vector<std::optional<std::string>>{"0", "999", "1000", "1000"}));
}

TEST_F(MatchBuild, AnEmptyLeftSideCountsNothingAndOpensATabOfNoRows) {
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(loaded_tab(1, 0));
  st.tabs.tabs.push_back(loaded_tab(2, 50));
  st.tabs.next_id = 2;
  st.tabs.current = 0;
  // With no left tab given, the current one, index 0, is the left side.
  auto preview = match_preview(1, "a", "a", std::nullopt, st);
  ASSERT_TRUE(preview) << preview.error().text;
  // Counts cannot be negative, so a zero sum means that each one is zero.
  EXPECT_EQ(preview->rows + preview->exact + preview->tidy + preview->close + preview->none, 0u);
  EXPECT_TRUE(preview->samples.empty());
  auto applied = match_apply(1, "a", "a", std::nullopt, st);
  ASSERT_TRUE(applied) << applied.error().text;
  EXPECT_EQ(*applied, 0u);
  std::lock_guard lock(st.mutex);
  ASSERT_EQ(st.tabs.tabs.size(), 3u);
  EXPECT_EQ(st.tabs.tabs[2].headers, (std::vector<std::string>{"a", "b", "c", "match", "a (matched)", "b 2", "c 2"}));
}

}  // namespace
}  // namespace zarnu::commands
