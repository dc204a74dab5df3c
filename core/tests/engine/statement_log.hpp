#pragma once

// The statements a connection's database ran, from the engine's own query log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine::test {

// Starts logging every statement from now on, dropping what was logged before.
inline void start_statement_log(Connection& con) {
  ASSERT_TRUE(con.exec("CALL enable_logging('QueryLog')"));
  ASSERT_TRUE(con.exec("CALL truncate_duckdb_logs()"));
}

// The count statements logged since start_statement_log, in the order they ran (the log's own reads left out).
inline std::vector<std::string> count_statements(Connection& con) {
  auto rows = con.query(
      "SELECT message FROM duckdb_logs WHERE type = 'QueryLog' AND message LIKE 'SELECT %count(*)%' AND "
      "message NOT LIKE '%duckdb_logs%' ORDER BY timestamp, query_id");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error());
  std::vector<std::string> out;
  if (rows)
    for (auto& row : rows->cells) out.push_back(row[0].value_or(""));
  return out;
}

}  // namespace zarnu::engine::test
