#include "engine/connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "fixture.hpp"

namespace zarnu::engine {
namespace {

Connection memory() {
  return test::offline_memory_db();
}

TEST(Connection, ReadsTypedCellsAsTextAndNullsAsNothing) {
  Connection con = memory();
  auto rows =
      con.query("SELECT 42::BIGINT AS n, 1.5::DOUBLE AS d, NULL::INTEGER AS z, 'a''b' AS t, DATE '2026-09-10' AS day");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->names, (std::vector<std::string>{"n", "d", "z", "t", "day"}));
  EXPECT_EQ(rows->cells[0][0], "42");
  EXPECT_EQ(rows->cells[0][1], "1.5");
  EXPECT_EQ(rows->cells[0][2], std::nullopt);
  EXPECT_EQ(rows->cells[0][3], "a'b");
  EXPECT_EQ(rows->cells[0][4], "2026-09-10");

  auto many = con.query("SELECT range::VARCHAR FROM range(5000)");
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 5000u);
  EXPECT_EQ(many->cells[4999][0], "4999");

  // Whole numbers of every width read from the chunks as the engine writes them, over more than one chunk.
  auto numbers = con.query(
      "SELECT i AS n, (i % 3 = 0)::INTEGER * NULL::INTEGER AS z, 'x' || i AS t, ((i % 256) - 128)::TINYINT AS tiny, "
      "(-32768 + i)::SMALLINT AS small, (i * 1000000 - 1500000000)::INTEGER AS mid, (i::BIGINT - 9223372036854775807 - "
      "1) AS big, "
      "(i % 256)::UTINYINT AS u8, (65535 - i)::USMALLINT AS u16, (4294967295 - i)::UINTEGER AS u32, "
      "(18446744073709551615 - i)::UBIGINT AS u64 FROM range(3000) r(i)");
  ASSERT_TRUE(numbers) << numbers.error();
  auto cast = con.query(
      "SELECT i::VARCHAR, NULL, 'x' || i, ((i % 256) - 128)::TINYINT::VARCHAR, (-32768 + i)::SMALLINT::VARCHAR, "
      "(i * 1000000 - 1500000000)::INTEGER::VARCHAR, (i::BIGINT - 9223372036854775807 - 1)::VARCHAR, (i % "
      "256)::UTINYINT::VARCHAR, "
      "(65535 - i)::USMALLINT::VARCHAR, (4294967295 - i)::UINTEGER::VARCHAR, (18446744073709551615 - "
      "i)::UBIGINT::VARCHAR "
      "FROM range(3000) r(i)");
  ASSERT_TRUE(cast) << cast.error();
  EXPECT_EQ(numbers->cells, cast->cells);
  EXPECT_EQ(numbers->cells[0][6], "-9223372036854775808");
  EXPECT_EQ(numbers->cells[0][10], "18446744073709551615");
}

TEST(Connection, ShareWorksInTheSameCurrentDatabaseFromAnotherThread) {
  Connection con = memory();
  ASSERT_TRUE(con.exec("ATTACH ':memory:' AS \"we\"\"ird\"; USE \"we\"\"ird\"; CREATE TABLE t AS SELECT 7 AS x;"));
  std::expected<Rows, std::string> seen = std::unexpected("not run");
  std::thread([&] {
    auto second = con.share();
    ASSERT_TRUE(second) << second.error();
    seen = second->query("SELECT current_database(), x FROM t");
  }).join();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->cells[0][0], "we\"ird");
  EXPECT_EQ(seen->cells[0][1], "7");
}

TEST(Connection, SecondConnectionKeepsTheDatabaseOpen) {
  std::optional<Connection> second;
  {
    Connection con = memory();
    ASSERT_TRUE(con.exec("CREATE TABLE t AS SELECT 1 AS x"));
    auto shared = con.share();
    ASSERT_TRUE(shared);
    second.emplace(std::move(*shared));
  }
  auto rows = second->query("SELECT count(*) FROM t");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->scalar(), "1");
}

// Cancelled comes from the engine's error type: an interrupted statement has it, a statement
// whose words merely say "interrupt" does not.
TEST(Connection, AnInterruptedStatementFailsAsCancelled) {
  Connection con = test::offline_memory_db();
  auto worded = con.run("SELECT error('INTERRUPT Error: Interrupted!')");
  ASSERT_FALSE(worded);
  EXPECT_EQ(worded.error().kind, Failure::Kind::other);
  EXPECT_NE(worded.error().text.find("Interrupted!"), std::string::npos);

  std::atomic<bool> running{true};
  std::expected<Rows, Failure> result;
  std::thread worker([&] {
    result = con.fetch("SELECT count(*) FROM range(1000000000000) a");
    running = false;
  });
  // An interrupt only stops a statement that is running: keep asking until it ends.
  while (running) {
    con.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Kind::cancelled) << result.error();
  EXPECT_TRUE(con.exec("SELECT 1"));
}

TEST(Connection, AnInterruptHandleOutlivesItsConnection) {
  Connection con = memory();
  auto shared = con.share();
  ASSERT_TRUE(shared) << shared.error();
  std::optional<Connection> second(std::move(*shared));
  auto handle = second->interrupt_handle();
  std::atomic<bool> done = false;
  std::thread stopper([&] {
    // An interrupt between queries is dropped by the engine, so keep sending until the query ends.
    while (!done) {
      handle->interrupt();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto stopped = second->fetch("SELECT sum(a.range * b.range) FROM range(1000000) a, range(1000000) b");
  done = true;
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Failure::Kind::cancelled);

  second.reset();
  handle->interrupt();  // its connection has closed: nothing happens
}

}  // namespace
}  // namespace zarnu::engine
