/*
 * Runs queries through run_query against a small in-memory database and checks the rows, the
 * truncation flag and the errors. Each test gets its own connection from with_view, whose `data`
 * table lies behind the relation `view`, so a test can tell a refusal by the guard from an error
 * by the database.
 */
#include "query_guard/run_query.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::query_guard {
namespace {

// A connection whose relation `view` holds n numbered rows, a nullable text and a column whose
// name holds a double quote.
engine::Connection with_view(int n) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(
      "CREATE TABLE data AS SELECT i AS n, CASE WHEN i % 2 = 0 THEN NULL ELSE 'odd' END AS t, i * 1.5 AS \"say "
      "\"\"hi\"\"\" "
      "FROM range(" +
      std::to_string(n) + ") r(i); CREATE TEMP VIEW view AS SELECT * FROM data;");
  EXPECT_TRUE(made) << made.error();
  return std::move(*con);
}

// Covers limits below, at and above the number of rows. 600 rows with limit 500 keep 500 and
// report more, while exactly 500 rows report none. Limit 0 still has to tell 3 rows from no rows.
// UINT64_MAX is there because limit + 1 would wrap to 0.
TEST(RunQuery, KeepsTheLimitAndSaysWhetherThereWasMore) {
  struct Case {
    int rows;
    std::uint64_t limit;
    std::size_t kept;
    bool truncated;
  };
  for (const Case& c : {Case{600, 500, 500, true}, Case{500, 500, 500, false}, Case{3, 0, 0, true},
                        Case{0, 0, 0, false}, Case{2, UINT64_MAX, 2, false}}) {
    auto con = with_view(c.rows);
    auto out = run_query(con, "SELECT n FROM view ORDER BY n", c.limit);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->columns, std::vector<std::string>{"n"});
    EXPECT_EQ(out->rows.size(), c.kept) << c.rows << " rows, limit " << c.limit;
    EXPECT_EQ(out->truncated, c.truncated) << c.rows << " rows, limit " << c.limit;
    // back() on an empty vector is undefined. For 500 kept rows the last must be `499`, which
    // shows that the first rows were kept.
    if (c.kept) {
      EXPECT_EQ(out->rows.back(), std::vector<std::string>{std::to_string(c.kept - 1)});
    }
  }
}

TEST(RunQuery, GivesEveryCellAsTheDatabaseWritesIt) {
  auto con = with_view(2);
  // The trailing comment would swallow text added after it on the same line. In the result NULL
  // becomes an empty string, and 0 * 1.5 is written `0.0`.
  auto out = run_query(con, "SELECT * FROM view ORDER BY n -- the whole table", 10);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->columns, (std::vector<std::string>{"n", "t", "say \"hi\""}));
  EXPECT_EQ(out->rows, (std::vector<std::vector<std::string>>{{"0", "", "0.0"}, {"1", "odd", "1.5"}}));

  auto described = run_query(con, "DESCRIBE view;", 10);
  ASSERT_TRUE(described) << described.error();
  EXPECT_EQ(described->columns.front(), "column_name");
  // DESCRIBE gives one row for each column of the view.
  ASSERT_EQ(described->rows.size(), 3u);
  EXPECT_EQ(described->rows[2][0], "say \"hi\"");
  EXPECT_EQ(described->rows[0][1], "BIGINT");
}

TEST(RunQuery, ARefusedQueryRunsNothingAndDatabaseErrorsPassUnchanged) {
  auto con = with_view(2);
  auto refused = run_query(con, "SELECT * FROM data", 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Queries can only use the current spreadsheet view.");
  EXPECT_EQ(run_query(con, "SELECT 1 FROM view; DROP TABLE data", 10).error(),
            "Use a single SELECT query or a spreadsheet formula.");
  EXPECT_EQ(run_query(con, "SELECT 1 FROM view; SELECT 2", 10).error(), "Run one query at a time.");
  // Succeeds only if the table survived the DROP in the refused text.
  EXPECT_TRUE(con.query("SELECT count(*) FROM data"));

  auto unknown = run_query(con, "SELECT missing FROM view", 10);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("Binder Error"), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find("missing"), std::string::npos) << unknown.error();

  // An interrupted query answers the engine's error and no rows.
  ASSERT_TRUE(con.exec("CREATE OR REPLACE TEMP VIEW view AS SELECT a.range AS x FROM range(100000000) a"));
  // The interrupt is repeated every 50 ms until the query ends, so one sent before it has started
  // does no harm to the test.
  auto running = std::async(std::launch::async,
                            [&] { return run_query(con, "SELECT count(DISTINCT x * 7 % 1000003 + x) FROM view", 1); });
  while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) con.interrupt();
  auto interrupted = running.get();
  ASSERT_FALSE(interrupted);
  // Leaves out the first letter to match either case.
  EXPECT_NE(interrupted.error().find("nterrupt"), std::string::npos) << interrupted.error();
}

}  // namespace
}  // namespace zarnu::query_guard
