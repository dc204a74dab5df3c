/*
 * Tests the parser that turns a text into a syntax tree through one shared connection guarded by a
 * mutex. The connection is opened and configured by a parse and then kept for later ones. The
 * tests cover what happens before the lock is taken, the settings the connection holds, recovery
 * from a failed set-up, the reading of the engine's JSON answer and use from many threads.
 */
#include "query_guard/parser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "engine/database.hpp"
#include "query_guard/guard.hpp"
#include "support/env.hpp"

namespace zarnu::query_guard {
namespace {

// Holds the mutex itself, so a parse that answers meanwhile cannot have needed it.
TEST(Parser, RefusesAnOverlongTextWithoutWaitingForTheLock) {
  std::unique_lock held(PARSER.mutex);
  // The async policy matters: a deferred call would never start during wait_for.
  auto answer = std::async(std::launch::async, [] { return parse(std::string(MAX_TEXT_BYTES + 1, ' ')); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(answer.get().error(), "This expression is too large.");

  // At the limit the text is parsed, which needs the lock.
  auto at_limit =
      std::async(std::launch::async, [] { return parse("SELECT 1" + std::string(MAX_TEXT_BYTES - 8, ' ')); });
  // `SELECT 1` is 8 bytes and the padding MAX_TEXT_BYTES - 8, so the text is exactly at the limit.
  // The timeout shows it waiting for the mutex, which must be released before get() or both sides
  // would wait forever.
  EXPECT_EQ(at_limit.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  held.unlock();
  EXPECT_TRUE(at_limit.get());
}

TEST(Parser, ItsConnectionReadsNoFileAndKeepsItsSettings) {
  // This parse makes sure the connection exists, and must come before the lock because parse takes
  // the same mutex.
  ASSERT_TRUE(parse("SELECT 1"));
  std::lock_guard lock(PARSER.mutex);
  ASSERT_TRUE(PARSER.connection);
  for (const char* change :
       {"SET enable_external_access=true", "SET lock_configuration=false", "SET threads=8", "RESET memory_limit"})
    EXPECT_FALSE(PARSER.connection->exec(change)) << change;
  auto limit = PARSER.connection->query("SELECT current_setting('memory_limit'), current_setting('threads')");
  ASSERT_TRUE(limit) << limit.error();
  EXPECT_EQ(limit->cells[0][1], "1");
  EXPECT_FALSE(PARSER.connection->query("SELECT * FROM read_csv('/etc/hostname')"));
}

TEST(Parser, AFailedSetUpIsTriedAgainAtTheNextParse) {
  // Counts connections: the first fails its set-up, the second is opened by the next parse, and
  // the third parse reuses it, which makes 2.
  int opened = 0;
  Parser parser([&]() -> std::expected<engine::Connection, std::string> {
    auto con = engine::memory_db(support::test_env());
    // The first connection comes locked, so the set-up batch fails on it.
    if (con && opened++ == 0) (void)con->exec("SET lock_configuration=true;");
    return con;
  });
  auto first = parse(parser, "SELECT 1");
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("lock"), std::string::npos) << first.error();
  EXPECT_FALSE(parser.connection);

  EXPECT_TRUE(parse(parser, "SELECT 1"));
  EXPECT_TRUE(parse(parser, "SELECT 2"));
  EXPECT_EQ(opened, 2);

  Parser broken([]() -> std::expected<engine::Connection, std::string> { return std::unexpected("no database"); });
  EXPECT_EQ(parse(broken, "SELECT 1").error(), "no database");
}

// `error` must be the boolean false; a missing value or the string "false" is refused.
// `statements` must be an array, so an object gets the same sentence as a wrong number of
// statements.
TEST(Parser, ReadsTheEnginesAnswerStrictly) {
  EXPECT_EQ(read_tree("not json").error(), "Invalid expression.");
  EXPECT_EQ(read_tree(R"({"statements": [{}]})").error(), "Use a single SELECT query or a spreadsheet formula.");
  EXPECT_EQ(read_tree(R"({"error": "false", "statements": [{}]})").error(),
            "Use a single SELECT query or a spreadsheet formula.");
  EXPECT_EQ(read_tree(R"({"error": false, "statements": {}})").error(), "Run one query at a time.");
  EXPECT_EQ(read_tree(R"({"error": false})").error(), "Run one query at a time.");
  EXPECT_TRUE(read_tree(R"({"error": false, "statements": [{}]})"));
  // Text that is not UTF-8 cannot be bound.
  EXPECT_EQ(parse("SELECT '\xff'").error(), "This expression could not be parsed.");
}

TEST(Parser, ManyThreadsGetTheAnswersOneThreadGets) {
  const std::vector<std::string> texts = {"SELECT * FROM view",
                                          "SELECT * FROM data",
                                          "DELETE FROM view",
                                          "SELECT 1; SELECT 2",
                                          "SELECT abs(a) FROM view WHERE b > 1",
                                          "SELECT * FROM read_csv('x')"};
  std::vector<std::expected<std::string, std::string>> expected;
  // The expected answers are taken before a thread starts.
  for (const auto& text : texts) expected.push_back(query(text));

  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread t begins at text t % 6, so different texts meet at the lock. Each thread counts in
      // its own slot, which needs no further locking.
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < texts.size(); ++i)
          if (query(texts[(i + t) % texts.size()]) != expected[(i + t) % texts.size()]) ++mismatches[t];
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace zarnu::query_guard
