// The moments of a batch run a script cannot hold: its progress polled through status while it runs, and a
// cancel in the middle of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <future>
#include <set>
#include <string>

#include "commands/bodies.hpp"
#include "commands/view_support.hpp"
#include "state/recipe.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// Finds the progress entry called "batch" that belongs to no tab. It gives nullopt both when
// status fails and when there is no such entry, so callers that poll it treat the two alike.
std::optional<std::uint64_t> batch_progress(AppState& st) {
  auto s = status(st);
  if (!s) return std::nullopt;
  for (const auto& p : s->progress)
    if (p.name == "batch" && !p.tab) return p.done;
  return std::nullopt;
}

// Lists the working files of runs and stacks still in the session folder. Returning the names, and
// not a count, lets a failed comparison print what was left behind.
std::set<std::string> working_left(AppState& st) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(*st.tabs.env.session())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zarnu-batch-") || name.starts_with("zarnu-stack-")) out.insert(name);
  }
  return out;
}

// A name appears here only while its work is registered for cancelling, so the stack test polls
// this before it cancels.
bool running(AppState& st, const std::string& name) {
  auto names = st.cancels.running();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(BatchCancel, AThousandFilesShowProgressAndACancelAnswersForEveryFile) {
  AppState st{support::test_env()};
  support::TempDir in, out;
  constexpr std::size_t FILES = 1000;
  for (std::size_t i = 0; i < FILES; ++i) {
    char name[32];
    // The zero padding makes name order match number order, from f0000.csv to f0999.csv.
    std::snprintf(name, sizeof name, "f%04zu.csv", i);
    std::ofstream(in / name) << "id,amount\n" << i << ",1\n" << i << ",2\n";
  }
  auto recipe = state::Recipe::from_text(R"({"ops":[{"type":"sort","col":"amount","desc":true}]})");
  ASSERT_TRUE(recipe) << recipe.error();
  // Lets each path through, so no grants are needed here.
  const ReadCheck any = [](const std::string&) -> Done { return {}; };

  // The lambda borrows the locals above by reference. A future from std::async waits in its
  // destructor, and run is declared after them, so even an early ASSERT return waits for the
  // thread before they are destroyed.
  auto run = std::async(std::launch::async, [&] {
    return batch_run(in.path(), out.path(), *recipe, {{"id", "not_blank", ""}}, std::nullopt, std::nullopt,
                     std::nullopt, st, any);
  });
  // A wait of zero seconds only asks for the state and never blocks. It also lets the polls below
  // stop early if the run ends.
  const auto finished = [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  std::optional<std::uint64_t> first;
  ASSERT_TRUE(eventually([&] {
    first = batch_progress(st);
    return (first && *first >= 1) || finished();
  }));
  // A run that has already ended would make the cancel below prove nothing, so the test stops
  // here.
  ASSERT_FALSE(finished()) << "the run ended before its progress was seen";
  EXPECT_TRUE(eventually([&] {
    auto now = batch_progress(st);
    return (now && *now > *first) || finished();
  }));
  ASSERT_FALSE(finished()) << "the run ended before its progress moved";
  auto cancelled = cancel("batch", st);
  ASSERT_TRUE(cancelled) << cancelled.error();
  // The outer result says whether the command worked, the inner value is its answer.
  EXPECT_TRUE(*cancelled);
  auto result = run.get();
  ASSERT_TRUE(result) << result.error();

  // Files never started still get an entry, so the caller can account for the whole folder.
  ASSERT_EQ(result->files.size(), FILES);
  std::size_t written = 0, stopped = 0;
  bool reached_end = false;
  for (const auto& file : result->files) {
    SCOPED_TRACE(file.name);
    // Files not run must form one block at the end: once the first is seen, a later entry that was
    // written or cancelled is an error.
    if (file.failed == batch::NOT_RUN) {
      reached_end = true;
      EXPECT_EQ(file.written, "");
      continue;
    }
    EXPECT_FALSE(reached_end) << "a file after one not run";
    if (file.failed) {
      EXPECT_EQ(file.failed, "cancelled");
      EXPECT_EQ(file.written, "");
      ++stopped;
      continue;
    }
    EXPECT_TRUE(fs::exists(file.written));
    ++written;
  }
  EXPECT_LE(stopped, 3u);  // at most the files being worked on at once
  EXPECT_TRUE(reached_end);
  EXPECT_GE(written, 10u);
  // Counting what is in the folder catches a partly written output that no entry mentions.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator())),
            written);
  EXPECT_EQ(working_left(st), std::set<std::string>{});
  // The progress entry must go away with the run, or status would keep showing a batch that has
  // ended.
  EXPECT_EQ(batch_progress(st), std::nullopt);
}

}  // namespace
}  // namespace zarnu::commands

namespace zarnu::commands {
namespace {

TEST(BatchCancel, ACancelledStackLeavesItsDestinationAsItWas) {
  AppState st{support::test_env()};
  support::TempDir in, out;
  // 200 files of 5,000 rows make a million rows, which keeps the stack busy while the cancel
  // arrives. The ids run on from file to file, from 0 to 999,999.
  for (int i = 0; i < 200; ++i) {
    std::ofstream file(in / ("f" + std::to_string(1000 + i) + ".csv"));
    file << "id,amount,region\n";
    for (int row = 0; row < 5000; ++row) file << i * 5000 + row << "," << row % 97 << ",r" << row % 13 << "\n";
  }
  const fs::path dest = out / "all.csv";
  std::ofstream(dest) << "old\n";
  const ReadCheck any = [](const std::string&) -> Done { return {}; };

  auto stack = std::async(std::launch::async, [&] { return batch_stack(in.path(), dest, true, true, st, any); });
  // A stack is registered under "batch" as well, and it can only be cancelled once it is there.
  // The second condition ends the wait if the stack finishes first.
  ASSERT_TRUE(eventually(
      [&] { return running(st, "batch") || stack.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto cancelled = cancel("batch", st);
  ASSERT_TRUE(cancelled) << cancelled.error();
  auto result = stack.get();
  ASSERT_FALSE(result) << "the stack ended before the cancel";
  EXPECT_EQ(result.error().text, "cancelled");
  std::ifstream back(dest);
  // The old text must survive, so rows may not be written straight into the destination before the
  // stack is complete.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "old\n");
  EXPECT_EQ(working_left(st), std::set<std::string>{});
  // Only all.csv may be in the folder, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zarnu::commands
