#pragma once

// Small generated tables for the column checks: each column an SQL expression of the row number i.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine::test {

using ColumnExprs = std::vector<std::pair<std::string, std::string>>;

// CREATE TABLE name with rows rows (i from 0) and one text column per (name, expression).
inline void make_table(Connection& con, const std::string& name, long rows, const ColumnExprs& cols) {
  std::string sql = "CREATE OR REPLACE TABLE " + quote_ident(name) + " AS SELECT ";
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (c) sql += ", ";
    sql += "CAST(" + cols[c].second + " AS VARCHAR) AS " + quote_ident(cols[c].first);
  }
  sql += " FROM range(" + std::to_string(rows) + ") t(i) ORDER BY i";
  auto made = con.exec(sql);
  ASSERT_TRUE(made) << made.error() << "\n" << sql;
}

// The failure of a call expected to fail; an empty one when it succeeded.
template <class T>
Failure failure_of(const std::expected<T, Failure>& result) {
  return result ? Failure{} : result.error();
}

inline std::vector<std::string> names_of(const ColumnExprs& cols) {
  std::vector<std::string> out;
  for (const auto& col : cols) out.push_back(col.first);
  return out;
}

}  // namespace zarnu::engine::test
