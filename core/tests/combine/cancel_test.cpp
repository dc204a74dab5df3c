#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "combine/append.hpp"
#include "combine/compare.hpp"
#include "combine/join.hpp"
#include "support.hpp"

namespace zarnu::combine {
namespace {

using engine::Connection;
using test::Inputs;
using Names = std::vector<std::string>;

// Runs the call on a second connection while another thread interrupts it until the call has returned, as the
// cancel command does; the call's failure, or nothing when it finished regardless.
std::optional<Failure> interrupted(Connection& con, const std::function<std::optional<Failure>(Connection&)>& call) {
  auto second = con.share();
  EXPECT_TRUE(second) << second.error();
  if (!second) return std::nullopt;
  std::atomic<bool> done{false};
  auto handle = second->interrupt_handle();
  std::thread stopper([&] {
    while (!done.load()) {
      handle->interrupt();
      std::this_thread::yield();
    }
  });
  auto failure = call(*second);
  done = true;
  stopper.join();
  return failure;
}

template <class T>
std::optional<Failure> failure_of(const std::expected<T, Failure>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(CombineCancel, AnInterruptEndsEachLongStatementAndLeavesNoTable) {
  Inputs in;
  const std::string rows = "SELECT (range * 7919 % 3000000)::VARCHAR AS k, 'v' || range AS v, md5(range::VARCHAR) AS w "
                           "FROM range(3000000)";
  auto left = in.parquet("left", rows);
  auto right = in.parquet("right", rows);
  const Names cols = {"k", "v", "w"};
  struct Case {
    std::string what;
    std::function<std::optional<Failure>(Connection&)> call;
  };
  const std::vector<Case> cases = {
      {"join counts", [&](Connection& c) { return failure_of(join_preview(c, left, right, "k", "k", "full")); }},
      {"join table",
       [&](Connection& c) { return failure_of(join_into(c, "data", left, right, cols, cols, "k", "k", "full")); }},
      {"comparison counts",
       [&](Connection& c) { return failure_of(compare_preview(c, left, right, cols, cols, "k", "k")); }},
      {"comparison table",
       [&](Connection& c) { return failure_of(compare_into(c, "data", left, right, cols, cols, "k", "k")); }},
      {"append table",
       [&](Connection& c) { return failure_of(append_into(c, "data", left, right, cols, cols)); }},
  };
  for (const auto& c : cases) {
    auto failure = interrupted(in.con(), c.call);
    ASSERT_TRUE(failure) << c.what << " finished despite the interrupt";
    EXPECT_EQ(failure->kind, Failure::Kind::cancelled) << c.what << ": " << failure->text;
    EXPECT_TRUE(in.cells("SELECT table_name FROM information_schema.tables").empty()) << c.what;
  }
  // The interrupted connection's database still answers.
  auto stats = append_stats(in.con(), left, right);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->result_rows, 6000000u);
}

// A cancel whose interrupt the engine dropped (it landed between statements) still stops the table's write.
TEST(CombineCancel, ASetStopFlagRefusesTheTableWithNothingLeft) {
  Inputs in;
  auto left = in.parquet("left", "SELECT range::VARCHAR AS k FROM range(10)");
  auto right = in.parquet("right", "SELECT range::VARCHAR AS k FROM range(10)");
  const Names cols = {"k"};
  std::atomic<bool> stop{true};
  auto joined = join_into(in.con(), "data", left, right, cols, cols, "k", "k", "inner", &stop);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind, Failure::Kind::cancelled);
  auto compared = compare_into(in.con(), "data", left, right, cols, cols, "k", "k", &stop);
  ASSERT_FALSE(compared);
  EXPECT_EQ(compared.error().kind, Failure::Kind::cancelled);
  EXPECT_TRUE(in.cells("SELECT table_name FROM information_schema.tables").empty());
  EXPECT_TRUE(in.cells("SELECT sequence_name FROM duckdb_sequences()").empty()) << "the sequence is dropped";
  stop = false;
  auto written = join_into(in.con(), "data", left, right, cols, cols, "k", "k", "inner", &stop);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, 10);
}

// A flag set while the table's write already runs stops it with no interrupt sent: one sent just before the write
// started would have been dropped.
TEST(CombineCancel, AStopFlagSetDuringTheWriteStopsIt) {
  Inputs in;
  const std::string rows = "SELECT (range * 7919 % 3000000)::VARCHAR AS k, 'v' || range AS v FROM range(3000000)";
  auto left = in.parquet("left", rows);
  auto right = in.parquet("right", rows);
  const Names cols = {"k", "v"};
  auto second = in.con().share();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(engine::track_progress(*second));
  std::atomic<bool> stop{false}, done{false};
  auto handle = second->interrupt_handle();
  std::thread setter([&] {
    // Part way through a statement: the write, as the statements before it are too short to show progress.
    auto midway = [&] {
      auto p = handle->progress();
      return p && *p > 0 && *p < 100;
    };
    while (!done.load() && !midway()) std::this_thread::yield();
    stop = true;
  });
  auto joined = join_into(*second, "data", left, right, cols, cols, "k", "k", "full", &stop);
  done = true;
  setter.join();
  ASSERT_FALSE(joined) << "the write ran to its end";
  EXPECT_EQ(joined.error().kind, Failure::Kind::cancelled) << joined.error().text;
  EXPECT_TRUE(in.cells("SELECT table_name FROM information_schema.tables").empty());
}

}  // namespace
}  // namespace zarnu::combine
