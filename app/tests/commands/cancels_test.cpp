#include "commands/cancels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "commands/state.hpp"
#include "commands/tabs.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {
namespace {

engine::Connection database() {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  return std::move(*con);
}

// A query that runs for minutes unless stopped.
constexpr const char* LONG_QUERY = "SELECT sum(a.range * b.range) FROM range(1000000) a, range(1000000) b";

TEST(Cancels, ListsEachNameOnceAndFinishesOnlyItsOwnEntry) {
  Cancels cancels;
  auto con = database();
  EXPECT_TRUE(cancels.running().empty());
  CancelScope view(cancels, "view", con);
  auto ex = std::make_optional<CancelScope>(cancels, "export", con);
  auto ask = std::make_optional<CancelScope>(cancels, "ask");
  CancelScope view2(cancels, "view", con);
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export", "view"}));

  // The first of two overlapping builds to end leaves the other listed and reachable.
  view.finish();
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export", "view"}));
  view.finish();  // twice is harmless
  auto stopped = cancels.cancel("view");
  EXPECT_TRUE(stopped.matched);
  EXPECT_TRUE(view2.cancelled());
  EXPECT_FALSE(view.cancelled());
  EXPECT_FALSE(ex->cancelled());
  EXPECT_EQ(stopped.connections.size(), 1u);

  // A moved scope finishes once, when its new owner goes.
  {
    CancelScope moved(std::move(view2));
    EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export", "view"}));
  }
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export"}));
  EXPECT_FALSE(cancels.cancel("view").matched);

  // A copy is the same registry.
  Cancels copy = cancels;
  for (const char* every : {"", "all", "any"}) EXPECT_TRUE(copy.cancel(every).matched) << every;
  EXPECT_TRUE(ex->cancelled() && ask->cancelled());
  ex.reset();
  ask.reset();
  EXPECT_TRUE(cancels.running().empty());
}

TEST(Cancels, CancellingANameStopsEveryOperationOfThatName) {
  Cancels cancels;
  auto tab = database();
  std::atomic<int> ended = 0;
  std::vector<std::expected<void, Failure>> results(2);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&, i] {
      auto con = tab.share();
      if (!con) {
        ADD_FAILURE() << con.error();
        ++ended;
        return;
      }
      CancelScope scope(cancels, "join", *con);
      std::expected<void, Failure> done = scope.check();
      if (done)
        if (auto rows = con->query(LONG_QUERY); !rows) done = std::unexpected(rows.error());
      results[i] = scope.settle(std::move(done), *con);
      ++ended;
    });
  // An interrupt that reaches a connection between queries is lost, so keep cancelling until both ended.
  while (cancels.running().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (ended < 2) {
    cancels.cancel("join");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& worker : workers) worker.join();
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), cancelled_failure());
  }
  EXPECT_TRUE(cancels.running().empty());
}

TEST(Cancels, ACancelDuringALongQueryEndsTheWorkAndGivesMemoryBack) {
  AppState state{support::test_env()};
  Tab& tab = state.tabs.cur();
  tab.conn = database();
  ASSERT_TRUE(engine::set_memory(*tab.conn, "700MB"));
  auto second = shared(tab);
  ASSERT_TRUE(second) << second.error();

  std::atomic<bool> done = false;
  std::thread canceller([&] {
    while (!done) {
      if (!state.cancels.running().empty()) state.cancels.cancel("pivot");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto started = std::chrono::steady_clock::now();
  CancelScope scope(state.cancels, "pivot", *second);
  auto result = scope.settle(second->query(LONG_QUERY), *second);
  done = true;
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), cancelled_failure());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(state.cancels.running().empty());
  // The memory release leaves the tab's own limit in force and the connection usable.
  EXPECT_EQ(second->database()->memory_limit(), "700MB");
  auto after = second->query("SELECT 1");
  ASSERT_TRUE(after) << after.error();
}

TEST(Cancels, ACancelAfterTheWorkEndedDoesNothing) {
  Cancels cancels;
  std::shared_ptr<engine::InterruptHandle> kept;
  {
    auto con = database();
    CancelScope scope(cancels, "find", con);
    kept = con.interrupt_handle();
    EXPECT_TRUE(scope.settle(scope.check(), con));
  }
  EXPECT_FALSE(cancels.cancel("find").matched);
  kept->interrupt();  // its connection has closed: nothing happens

  // A registration whose connection closed while it was still listed.
  auto con = std::make_optional(database());
  CancelScope read(cancels, "read", *con);
  con.reset();
  EXPECT_TRUE(cancels.cancel("read").matched);
  EXPECT_TRUE(read.cancelled());
}

TEST(Cancels, WorkOfSeveralStatementsStopsAtTheNextOne) {
  Cancels cancels;
  auto con = database();
  int statements = 0;
  CancelScope scope(cancels, "reshape", con);
  auto work = [&]() -> std::expected<void, Failure> {
    for (int i = 0; i < 3; ++i) {
      ZARNU_PROPAGATE(scope.check());
      ZARNU_PROPAGATE(con.exec("SELECT 1;"));
      ++statements;
      if (i == 0) cancels.cancel("reshape");  // arrives between two queries, where the engine drops it
    }
    return {};
  };
  auto result = scope.settle(work(), con);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), cancelled_failure());
  EXPECT_EQ(statements, 1);
}

TEST(Cancels, FailuresAreWordedAndOnlyInterruptsReadAsCancelled) {
  Cancels cancels;
  auto con = database();
  ASSERT_TRUE(con.exec("CREATE TABLE data (interrupt_count VARCHAR);"));
  CancelScope sql(cancels, "sql", con);
  auto missing = sql.settle(con.query("SELECT interrupt_flag FROM data"), con);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "This file has no column called 'interrupt_flag'. Did you mean interrupt_count?");

  CancelScope again(cancels, "sql", con);
  auto fine = again.settle(con.query("SELECT 7"), con);
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->scalar(), "7");

  std::atomic<bool> clear = false, set = true;
  auto binder = con.query("SELECT interrupt_flag FROM data");
  ASSERT_FALSE(binder);
  EXPECT_EQ(or_cancelled(clear, binder.error()), binder.error());
  // The kind tells an interrupt, never the words: the same text as an ordinary failure stays as it is.
  EXPECT_EQ(or_cancelled(clear, Failure{Failure::Kind::cancelled, "INTERRUPT Error: Interrupted!"}),
            cancelled_failure());
  for (const char* text : {"INTERRUPT Error: Interrupted!", "cancelled", "Open a file first."})
    EXPECT_EQ(or_cancelled(clear, other_failure(text)), other_failure(text)) << text;
  EXPECT_EQ(or_cancelled(set, "Catalog Error: anything"), cancelled_failure());

  // Stopped work gives memory back; work that failed in the words of a cancel does not, and keeps its words.
  ASSERT_TRUE(engine::set_memory(con, "300MB"));
  for (const char* text : {"Cancelled", "cancelled.", "cancelled"}) {
    CancelScope worded(cancels, "sql", con);
    auto failed = worded.settle(std::expected<void, Failure>(std::unexpect, other_failure(text)), con);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), other_failure(text));
  }
  EXPECT_EQ(con.database()->memory_limit(), "300MB");
}

}  // namespace
}  // namespace zarnu::commands
