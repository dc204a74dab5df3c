#include "commands/cancels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/state.hpp"
#include "commands/tabs.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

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
  auto view = cancels.arm("view", con);
  auto ex = cancels.arm("export", con);
  auto ask = cancels.arm("ask", con);
  auto view2 = cancels.arm("view", con);
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export", "view"}));

  // The first of two overlapping builds to end leaves the other listed and reachable.
  cancels.finish(view.token);
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export", "view"}));
  cancels.finish(view.token);  // twice is harmless
  auto stopped = cancels.cancel("view");
  EXPECT_TRUE(stopped.matched);
  EXPECT_TRUE(view2.flag->load());
  EXPECT_FALSE(view.flag->load());
  EXPECT_FALSE(ex.flag->load());
  EXPECT_EQ(stopped.connections.size(), 1u);

  cancels.finish(view2.token);
  EXPECT_EQ(cancels.running(), (std::vector<std::string>{"ask", "export"}));
  EXPECT_FALSE(cancels.cancel("view").matched);

  // A copy is the same registry.
  Cancels copy = cancels;
  for (const char* every : {"", "all", "any"}) EXPECT_TRUE(copy.cancel(every).matched) << every;
  EXPECT_TRUE(ex.flag->load() && ask.flag->load());
  copy.finish(ex.token);
  copy.finish(ask.token);
  EXPECT_TRUE(cancels.running().empty());
}

TEST(Cancels, CancellingANameStopsEveryOperationOfThatName) {
  Cancels cancels;
  auto tab = database();
  std::atomic<int> ended = 0;
  std::vector<std::expected<void, std::string>> results(2);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&, i] {
      auto con = tab.share();
      if (!con) {
        ADD_FAILURE() << con.error();
        ++ended;
        return;
      }
      results[i] = cancels.run("join", *con, [&](const CancelScope& scope) -> std::expected<void, std::string> {
        if (auto ok = scope.check(); !ok) return ok;
        auto rows = con->query(LONG_QUERY);
        if (!rows) return std::unexpected(rows.error());
        return {};
      });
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
    EXPECT_EQ(result.error(), "cancelled");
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
  auto result = state.cancels.run("pivot", *second, [&](const CancelScope&) { return second->query(LONG_QUERY); });
  done = true;
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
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
    auto result = cancels.run("find", con, [&](const CancelScope& scope) {
      kept = con.interrupt_handle();
      return scope.check();
    });
    EXPECT_TRUE(result);
  }
  EXPECT_FALSE(cancels.cancel("find").matched);
  kept->interrupt();  // its connection has closed: nothing happens

  // A registration whose connection closed while it was still listed.
  auto con = std::make_optional(database());
  auto armed = cancels.arm("read", *con);
  con.reset();
  EXPECT_TRUE(cancels.cancel("read").matched);
  EXPECT_TRUE(armed.flag->load());
  cancels.finish(armed.token);
}

TEST(Cancels, WorkOfSeveralStatementsStopsAtTheNextOne) {
  Cancels cancels;
  auto con = database();
  int statements = 0;
  auto result = cancels.run("reshape", con, [&](const CancelScope& scope) -> std::expected<void, std::string> {
    for (int i = 0; i < 3; ++i) {
      if (auto ok = scope.check(); !ok) return ok;
      if (auto ok = con.exec("SELECT 1;"); !ok) return ok;
      ++statements;
      if (i == 0) cancels.cancel("reshape");  // arrives between two queries, where the engine drops it
    }
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_EQ(statements, 1);
}

TEST(Cancels, FailuresAreWordedAndOnlyInterruptsReadAsCancelled) {
  Cancels cancels;
  auto con = database();
  ASSERT_TRUE(con.exec("CREATE TABLE data (interrupt_count VARCHAR);"));
  auto missing =
      cancels.run("sql", con, [&](const CancelScope&) { return con.query("SELECT interrupt_flag FROM data"); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "This file has no column called 'interrupt_flag'. Did you mean interrupt_count?");

  auto fine = cancels.run("sql", con, [&](const CancelScope&) { return con.query("SELECT 7"); });
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->scalar(), "7");

  std::atomic<bool> clear = false, set = true;
  auto binder = con.query("SELECT interrupt_flag FROM data");
  ASSERT_FALSE(binder);
  EXPECT_EQ(or_cancelled(clear, binder.error()), binder.error());
  // The kind tells an interrupt, never the words: the same text as an ordinary failure stays as it is.
  EXPECT_EQ(or_cancelled(clear, Failure{Failure::Kind::cancelled, "INTERRUPT Error: Interrupted!"}), "cancelled");
  EXPECT_EQ(or_cancelled(clear, Failure{Failure::Kind::other, "INTERRUPT Error: Interrupted!"}),
            "INTERRUPT Error: Interrupted!");
  EXPECT_EQ(or_cancelled(clear, "INTERRUPT Error: Interrupted!"), "INTERRUPT Error: Interrupted!");
  EXPECT_EQ(or_cancelled(set, "Catalog Error: anything"), "cancelled");
  EXPECT_EQ(or_cancelled(clear, "Open a file first."), "Open a file first.");

  ASSERT_TRUE(engine::set_memory(con, "300MB"));
  for (const char* text : {"Cancelled", "cancelled.", "cancelled"}) EXPECT_EQ(also_shrink(text, con), text);
  EXPECT_EQ(con.database()->memory_limit(), "300MB");
}

}  // namespace
}  // namespace zarnu::commands
