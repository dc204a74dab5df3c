// The view's export job, seen at the moments a runner script cannot hold: before its thread starts, with no
// thread to be had, and cancelled before it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/threads.hpp"
#include "commands/view_support.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using test::loaded_tab;

// Runs nothing until told: the threads asked for are kept.
struct HeldThreads {
  std::vector<std::move_only_function<void()>> work;
  Spawner old;
  // Answering true tells the caller that its thread has started, although the work is only kept.
  // The spawner holds a pointer to this object, so the object must stay where it is until the
  // destructor puts the old spawner back.
  HeldThreads() {
    old = set_spawner([this](std::move_only_function<void()> w) {
      work.push_back(std::move(w));
      return true;
    });
  }
  ~HeldThreads() { set_spawner(std::move(old)); }
  // The work runs on the calling thread, one after the other, so all of it is over on return. None
  // of it may ask for a further thread, as that would grow the list during the loop.
  void run_all() {
    for (auto& w : work) w();
    work.clear();
  }
};

// Takes the state's lock first and the job's second, and returns a copy, so the caller can look at
// it with no lock held.
ExportJob job_of(AppState& st, std::size_t index) {
  std::lock_guard lock(st.mutex);
  std::lock_guard job(st.tabs.tabs[index].export_job->mutex);
  return st.tabs.tabs[index].export_job->value;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ExportJobTest : ::testing::Test {
  AppState st{support::test_env()};
  // The process number keeps test processes running side by side out of each other's folder.
  fs::path dir = test::work_root() / ("export-job-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    std::lock_guard lock(st.mutex);
    st.tabs.tabs.clear();
    st.tabs.tabs.push_back(loaded_tab(1, 50));
    st.tabs.tabs.push_back(loaded_tab(2, 50));
    st.tabs.current = 0;
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ExportJobTest, OneExportPerTabAtATimeAndAnotherTabsRunsBesideIt) {
  HeldThreads held;
  ASSERT_TRUE(export_view((dir / "a.csv").string(), std::nullopt, st));
  auto running = job_of(st, 0);
  // No thread has run yet, so export_view itself must have marked the job as running. That mark is
  // what turns the second export away.
  ASSERT_TRUE(std::holds_alternative<ExportJob::Running>(running.state));
  EXPECT_EQ(std::get<ExportJob::Running>(running.state).file, "a.csv");
  EXPECT_EQ(export_view((dir / "b.csv").string(), std::nullopt, st).error(),
            "An export is already running. Wait for it to finish, or stop it first.");
  {
    // The lock is confined to this block, so it is released before the next export starts.
    std::lock_guard lock(st.mutex);
    st.tabs.current = 1;
  }
  ASSERT_TRUE(export_view((dir / "c.csv").string(), std::nullopt, st));
  held.run_all();
  for (std::size_t tab : {0u, 1u}) {
    auto done = job_of(st, tab);
    ASSERT_TRUE(std::holds_alternative<ExportJob::Done>(done.state));
    EXPECT_EQ(std::get<ExportJob::Done>(done.state).rows, 50u);
  }
  EXPECT_TRUE(fs::exists(dir / "a.csv") && fs::exists(dir / "c.csv"));
  EXPECT_FALSE(fs::exists(dir / "b.csv"));
  // Finished exports must leave the registry, or a later cancel would find them there.
  EXPECT_TRUE(st.cancels.running().empty());
}

TEST_F(ExportJobTest, WithoutAThreadTheJobAndTheRegistryAreAsBefore) {
  testing::refuse_threads(true);
  auto refused = export_view((dir / "a.csv").string(), std::nullopt, st);
  // Threads are allowed again before anything is checked, so a failed check cannot leave them
  // refused for other tests.
  testing::refuse_threads(false);
  EXPECT_EQ(refused.error(), "Could not start the export. Try again.");
  EXPECT_TRUE(std::holds_alternative<ExportJob::Idle>(job_of(st, 0).state));
  EXPECT_TRUE(st.cancels.running().empty());
  EXPECT_EQ(background_work(), 0u);
}

TEST_F(ExportJobTest, ACancelBeforeTheWriteLeavesTheOldFile) {
  std::ofstream(dir / "a.csv", std::ios::binary) << "old bytes";
  HeldThreads held;
  ASSERT_TRUE(export_view((dir / "a.csv").string(), std::nullopt, st));
  // The export can be cancelled from the moment it is accepted, before its thread has done
  // anything.
  EXPECT_EQ(st.cancels.running(), std::vector<std::string>{"export"});
  ASSERT_TRUE(cancel("export", st).value());
  held.run_all();
  auto failed = job_of(st, 0);
  ASSERT_TRUE(std::holds_alternative<ExportJob::Failed>(failed.state));
  EXPECT_EQ(std::get<ExportJob::Failed>(failed.state).message, "cancelled");
  EXPECT_EQ(read_all(dir / "a.csv"), "old bytes");
  // The whole folder is listed, so a leftover partial file would fail the test too.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), {}), std::vector<fs::path>{dir / "a.csv"});
}

TEST_F(ExportJobTest, AStoppedQueryExportAnswersCancelledAndWritesNothing) {
  // Rows past counting: only the cancel ends it.
  auto stopped = std::async(std::launch::async, [&] {
    // Six copies of a 50-row view make 50^6 rows, over 15 billion.
    return export_sql("SELECT a.b FROM view a, view b, view c, view d, view e, view f", (dir / "q.csv").string(),
                      true, st);
  });
  // A cancel sent before the export is registered would find nothing to stop.
  ASSERT_TRUE(test::eventually([&] { return !st.cancels.running().empty(); }));
  EXPECT_TRUE(cancel("export", st).value());
  auto answer = stopped.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cancelled");
  EXPECT_TRUE(st.cancels.running().empty());
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), {}), std::vector<fs::path>{});
}

}  // namespace
}  // namespace zarnu::commands
