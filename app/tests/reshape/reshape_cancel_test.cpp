// The reshape and split commands' moments a script cannot hold: a cancel during each, and a tab still loading or
// a view still being built.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>

#include "commands/bodies.hpp"
#include "commands/view_support.hpp"
#include "json/json.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using test::eventually;
using test::loaded_tab;

reshape::Reshape shape(const std::string& text) {
  auto read = json::read_text(text, reshape::read_reshape);
  EXPECT_TRUE(read) << read.error();
  return read.value_or(reshape::Reshape{});
}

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

bool running(AppState& st, const std::string& name) {
  auto names = st.cancels.running();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A large tab whose column c holds a different text on every row: grouping on it takes far longer than a cancel.
class ReshapeCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(loaded_tab(1, ROWS, true));
    st.tabs.next_id = 1;
    st.tabs.current = 0;
  }
  void TearDown() override { (void)wipe_work_files(st); }

  // Runs the work on another thread, cancels `name` once it runs, and gives the work's result.
  template <class Work>
  auto cancelled_run(const std::string& name, Work work) {
    auto result = std::async(std::launch::async, work);
    EXPECT_TRUE(eventually(
        [&] { return running(st, name) || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    (void)st.cancels.cancel(name);
    return result.get();
  }

  void expect_nothing_left() {
    EXPECT_EQ(session_files(st, "zarnu-reshape-"), std::set<std::string>{});
    EXPECT_EQ(session_files(st, "zarnu-1"), std::set<std::string>{}) << "no database of a result";
    std::lock_guard lock(st.mutex);
    EXPECT_EQ(st.tabs.tabs.size(), 1u);
    EXPECT_EQ(st.tabs.current, 0u);
  }

  static constexpr std::uint64_t ROWS = 3'000'000;
  AppState st{support::test_env()};
};

TEST_F(ReshapeCancel, APreviewAnApplyAndASplitPreviewAnswerCancelledAndLeaveNothing) {
  const auto by_c = shape(R"({"kind":"group","by":["c"],"measures":[["b","median"],["a","distinct"]]})");
  auto preview = cancelled_run("reshape", [&] { return reshape_preview(by_c, st); });
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().text, "cancelled");
  expect_nothing_left();

  auto applied = cancelled_run("reshape", [&] { return reshape_apply(by_c, st); });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text, "cancelled");
  expect_nothing_left();

  auto split = cancelled_run("split", [&] { return preview_split("c", "a", st); });
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().text, "cancelled");
  expect_nothing_left();
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST(ReshapeWaits, ALoadingTabAndAViewStillBeingBuilt) {
  AppState st{support::test_env()};
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(loaded_tab(1, 10));
  st.tabs.next_id = 1;
  st.tabs.current = 0;
  const auto request = shape(R"({"kind":"group","by":["a"],"measures":[]})");
  {
    std::lock_guard slot(st.tabs.tabs[0].load->mutex);
    st.tabs.tabs[0].load->value.state = Ingest::Running{};
  }
  EXPECT_EQ(reshape_preview(request, st).error().text, "Still reading the file. Try again in a moment.");
  EXPECT_EQ(reshape_apply(request, st).error().text, "Untitled is still loading, try again shortly");
  EXPECT_EQ(preview_split("a", ",", st).error().text, "Still reading the file. Try again in a moment.");
  {
    std::lock_guard slot(st.tabs.tabs[0].load->mutex);
    st.tabs.tabs[0].load->value.state = Ingest::Done{{"a", "b", "c"}, 10};
  }
  // A sorted view is built before it is read; nothing has started its build here.
  st.tabs.tabs[0].timeline.apply(state::Op::Sort{"b", true});
  EXPECT_EQ(reshape_preview(request, st).error().text, "Still preparing the view. Try again in a moment.");
  // The apply reads the view's rows itself, without the sort.
  auto applied = reshape_apply(request, st);
  ASSERT_TRUE(applied) << applied.error().text;
  EXPECT_EQ(*applied, 7u);
  // The new tab's column scan ends before the state goes.
  EXPECT_TRUE(test::settled());
  (void)wipe_work_files(st);
}

// A source that keeps its types (a Parquet file) is reshaped as text: an empty key meets a number key.
TEST(ReshapeTypes, TypedColumnsAreReadAsText) {
  AppState st{support::test_env()};
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(loaded_tab(1, 6));
  st.tabs.next_id = 1;
  st.tabs.current = 0;
  ASSERT_TRUE(st.tabs.tabs[0].conn->exec(
      "CREATE OR REPLACE VIEW data AS SELECT __rid, (__rid % 2)::INTEGER AS a, (__rid * 1.5)::DOUBLE AS b, c FROM t;"));
  auto grouped = reshape_preview(shape(R"({"kind":"group","by":["a"],"measures":[["b","sum"]]})"), st);
  ASSERT_TRUE(grouped) << grouped.error().text;
  EXPECT_EQ(grouped->rows, (std::vector<std::vector<std::string>>{{"0", "3", "9"}, {"1", "3", "13.5"}}));
  auto turned = reshape_apply(shape(R"(["unpivot",["c"],["a","b"],"field","value",true])"), st);
  ASSERT_TRUE(turned) << turned.error().text;
  EXPECT_EQ(*turned, 12u);
  EXPECT_TRUE(test::settled());
  (void)wipe_work_files(st);
}

}  // namespace
}  // namespace zarnu::commands
