/*
 * Exercises a connection to an in-memory database: reading whole results as text, streaming them
 * chunk by chunk, sharing the database with a second connection, and stopping statements from
 * outside. Failures are checked by kind, which separates a cancelled statement from every other
 * error. The cancellation tests run statements far too long to finish, so they end only through an
 * interrupt. Where a second thread is used, it is joined before the test ends, and results it
 * wrote are read only after that. Several tests finish with a small statement to show that the
 * connection still works after a cancellation.
 */
#include "engine/connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/interrupt_watch.hpp"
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
  // NULL is an absent cell, distinct from an empty string.
  EXPECT_EQ(rows->cells[0][2], std::nullopt);
  EXPECT_EQ(rows->cells[0][3], "a'b");
  EXPECT_EQ(rows->cells[0][4], "2026-09-10");

  auto many = con.query("SELECT range::VARCHAR FROM range(5000)");
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 5000u);
  // The last row lies beyond the first chunk, so this also checks that later chunks are appended
  // in their place.
  EXPECT_EQ(many->cells[4999][0], "4999");

  // Whole numbers of every width read from the chunks as the engine writes them, over more than one chunk.
  auto numbers = con.query(
      "SELECT i AS n, (i % 3 = 0)::INTEGER * NULL::INTEGER AS z, 'x' || i AS t, ((i % 256) - 128)::TINYINT AS tiny, "
      "(-32768 + i)::SMALLINT AS small, (i * 1000000 - 1500000000)::INTEGER AS mid, (i::BIGINT - 9223372036854775807 - "
      "1) AS big, "
      "(i % 256)::UTINYINT AS u8, (65535 - i)::USMALLINT AS u16, (4294967295 - i)::UINTEGER AS u32, "
      "(18446744073709551615 - i)::UBIGINT AS u64 FROM range(3000) r(i)");
  ASSERT_TRUE(numbers) << numbers.error();
  // The same expressions, turned into text by the engine itself, are the reference for the
  // connection's own formatting. The ranges touch the type limits: tiny runs through -128 to 127,
  // small starts at -32768, u16 counts down from 65535, and mid crosses zero at row 1500.
  auto cast = con.query(
      "SELECT i::VARCHAR, NULL, 'x' || i, ((i % 256) - 128)::TINYINT::VARCHAR, (-32768 + i)::SMALLINT::VARCHAR, "
      "(i * 1000000 - 1500000000)::INTEGER::VARCHAR, (i::BIGINT - 9223372036854775807 - 1)::VARCHAR, (i % "
      "256)::UTINYINT::VARCHAR, "
      "(65535 - i)::USMALLINT::VARCHAR, (4294967295 - i)::UINTEGER::VARCHAR, (18446744073709551615 - "
      "i)::UBIGINT::VARCHAR "
      "FROM range(3000) r(i)");
  ASSERT_TRUE(cast) << cast.error();
  // Only the cells are compared, because the cast columns carry other names.
  EXPECT_EQ(numbers->cells, cast->cells);
  // Row 0 holds the lowest BIGINT and the highest UBIGINT. They are spelled out so that the check
  // does not rest on the two queries agreeing with each other.
  EXPECT_EQ(numbers->cells[0][6], "-9223372036854775808");
  EXPECT_EQ(numbers->cells[0][10], "18446744073709551615");
}

TEST(Connection, ShareWorksInTheSameCurrentDatabaseFromAnotherThread) {
  Connection con = memory();
  // The database name contains a double quote, doubled inside the SQL identifier, so share() must
  // carry over the current database with its name quoted correctly.
  ASSERT_TRUE(con.exec("ATTACH ':memory:' AS \"we\"\"ird\"; USE \"we\"\"ird\"; CREATE TABLE t AS SELECT 7 AS x;"));
  // An ASSERT inside the lambda leaves only the lambda. If sharing fails there, this starting
  // error remains and stops the test below.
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
  // Declared outside the block so that it outlives the connection it was shared from.
  std::optional<Connection> second;
  {
    Connection con = memory();
    ASSERT_TRUE(con.exec("CREATE TABLE t AS SELECT 1 AS x"));
    auto shared = con.share();
    ASSERT_TRUE(shared);
    second.emplace(std::move(*shared));
  }
  // The first connection is gone by now; an in-memory database would vanish with its last
  // connection, so finding the table shows that the second one holds it open.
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
    // Stored before running is cleared, so the interrupts go on until the statement has returned.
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

TEST(ConnectionStream, ReadsEveryRowInOrderChunkByChunk) {
  Connection con = memory();
  auto stream = con.stream(
      "SELECT 'r' || i AS t, CASE WHEN i % 7 = 0 THEN NULL ELSE i END AS n FROM range(5000) r(i) ORDER BY i DESC");
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_EQ(stream->columns(), 2u);
  // Rows come in descending order, so one counter running down from 4999 gives the expected value
  // of each row. It carries on across chunks, and a lost, repeated or swapped row breaks the next
  // comparison.
  std::int64_t expected = 4999;
  std::size_t chunks = 0;
  while (true) {
    auto rows = stream->next();
    ASSERT_TRUE(rows) << rows.error();
    // Zero rows marks the end of the stream; an error is reported separately, through the
    // expected.
    if (*rows == 0) break;
    ++chunks;
    for (std::size_t r = 0; r < *rows; ++r, --expected) {
      ASSERT_EQ(stream->cell(r, 0), "r" + std::to_string(expected));
      // A text column has no integer reading, and asking for one gives nothing rather than an
      // error.
      EXPECT_EQ(stream->integer(r, 0), std::nullopt);
      if (expected % 7 == 0) {
        EXPECT_EQ(stream->cell(r, 1), std::nullopt);
        EXPECT_EQ(stream->integer(r, 1), std::nullopt);
      } else {
        ASSERT_EQ(stream->cell(r, 1), std::to_string(expected));
        ASSERT_EQ(stream->integer(r, 1), expected);
      }
    }
  }
  // The counter passes 0 after exactly 5000 rows, so the stream was neither short nor long.
  EXPECT_EQ(expected, -1);
  EXPECT_GT(chunks, 1u);
  // Reading past the end is allowed and gives zero again.
  auto again = stream->next();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);

  // Other types come as the engine's own text of them.
  auto typed = con.stream("SELECT 1.5::DOUBLE AS d, DATE '2026-01-02' AS day, NULL::DOUBLE AS z, 7 AS n");
  ASSERT_TRUE(typed) << typed.error();
  auto rows = typed->next();
  ASSERT_TRUE(rows && *rows == 1);
  EXPECT_EQ(typed->cell(0, 0), "1.5");
  EXPECT_EQ(typed->cell(0, 1), "2026-01-02");
  EXPECT_EQ(typed->cell(0, 2), std::nullopt);
  EXPECT_EQ(typed->cell(0, 3), "7");
}

TEST(ConnectionStream, FailuresKeepTheirKind) {
  Connection con = memory();
  // A statement that cannot be prepared fails in stream() itself, before any call to next().
  auto unknown = con.stream("SELECT * FROM no_such_table");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, Failure::Kind::other);
  EXPECT_NE(unknown.error().text.find("no_such_table"), std::string::npos) << unknown.error();

  // An error raised while rows are produced ends the stream, at its start or after the rows before it.
  std::optional<Failure> failure;
  if (auto late = con.stream("SELECT CASE WHEN i < 400000 THEN i ELSE error('row ' || i || ' is bad') END AS v "
                             "FROM range(1000000) r(i)");
      !late) {
    failure = late.error();
  } else {
    while (true) {
      auto rows = late->next();
      if (!rows) {
        failure = rows.error();
        break;
      }
      // A stream that ends normally leaves failure empty, which the assertion after the loop
      // reports.
      if (*rows == 0) break;
    }
  }
  ASSERT_TRUE(failure) << "the stream ended without its error";
  EXPECT_EQ(failure->kind, Failure::Kind::other);
  EXPECT_NE(failure->text.find("is bad"), std::string::npos) << *failure;

  // An interrupt between chunks stops the rest as cancelled, and the connection stays usable.
  auto endless = con.stream("SELECT i FROM range(1000000000000) r(i)");
  ASSERT_TRUE(endless) << endless.error();
  // Taking one chunk first makes sure the statement is under way when the interrupt is sent.
  auto first = endless->next();
  ASSERT_TRUE(first && *first > 0);
  con.interrupt();
  std::expected<std::size_t, Failure> rows = 0;
  // Chunks may still arrive after the interrupt, so reading goes on until an error or the end. A
  // normal end would leave a value in rows and fail the next assertion.
  do rows = endless->next();
  while (rows && *rows > 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, Failure::Kind::cancelled) << rows.error();
  EXPECT_TRUE(con.exec("SELECT 1"));
}

TEST(Connection, AnInterruptHandleOutlivesItsConnection) {
  Connection con = memory();
  auto shared = con.share();
  ASSERT_TRUE(shared) << shared.error();
  // Held in an optional so that reset() can close it in the middle of the test while the handle
  // lives on.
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
  // The cross join has 10^12 pairs, so only the interrupts can end it.
  auto stopped = second->fetch("SELECT sum(a.range * b.range) FROM range(1000000) a, range(1000000) b");
  done = true;
  // The thread has to finish before the connection is closed, so that the last interrupt below is
  // the only one sent to a closed connection.
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Failure::Kind::cancelled);

  second.reset();
  handle->interrupt();  // its connection has closed: nothing happens
}

// A stop set before the statement starts would be dropped by the engine; the watch keeps interrupting until the
// statement ends, while an unset flag lets it run to its answer.
TEST(InterruptWhileStopped, AStopThatRacedTheStartStillEndsTheStatement) {
  Connection con = memory();
  std::atomic<bool> stop{false};
  {
    // The watch lives only for this block. With the flag unset the sum of 0 to 999999 must come
    // out whole: 999999 * 1000000 / 2 = 499999500000.
    const InterruptWhileStopped watch(con, &stop);
    auto sum = con.fetch("SELECT sum(range) FROM range(1000000)");
    ASSERT_TRUE(sum) << sum.error();
    EXPECT_EQ(sum->scalar(), "499999500000");
  }
  stop = true;
  {
    // The flag is already set when the watch begins, so no later change of it can be what ends the
    // statement.
    const InterruptWhileStopped watch(con, &stop);
    auto endless = con.fetch("SELECT count(*) FROM range(1000000000000) a");
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().kind, Failure::Kind::cancelled) << endless.error();
  }
  // stop is still true here, but the watch went with its block, so nothing interrupts this
  // statement.
  EXPECT_TRUE(con.exec("SELECT 1"));
  // A null flag is accepted: creating and destroying such a watch must simply work.
  const InterruptWhileStopped none(con, nullptr);
}

}  // namespace
}  // namespace zarnu::engine
