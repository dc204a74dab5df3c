#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::combine::test {

using Table = std::vector<std::vector<std::string>>;

// An in-memory database and a folder of Parquet inputs written from SQL.
class Inputs {
 public:
  Inputs() {
    auto con = engine::memory_db();
    EXPECT_TRUE(con) << con.error();
    con_.emplace(std::move(*con));
  }

  engine::Connection& con() { return *con_; }
  const support::TempDir& dir() const { return dir_; }

  // Writes the query's rows to NAME.parquet and returns its reader expression.
  std::string parquet(const std::string& name, const std::string& select) {
    auto path = dir_ / (name + ".parquet");
    auto made = con_->exec("COPY (" + select + ") TO " + engine::quote_literal(path.native()) + " (FORMAT PARQUET);");
    EXPECT_TRUE(made) << made.error() << "\n" << select;
    auto ref = engine::parquet_ref(path);
    EXPECT_TRUE(ref) << ref.error();
    return ref.value_or("");
  }

  // Every cell of the answer, NULL as "<null>".
  Table cells(const std::string& sql) {
    auto rows = con_->query(sql);
    EXPECT_TRUE(rows) << rows.error() << "\n" << sql;
    Table out;
    if (!rows) return out;
    for (const auto& row : rows->cells) {
      out.emplace_back();
      for (const auto& cell : row) out.back().push_back(cell.value_or("<null>"));
    }
    return out;
  }

  // The table's columns as the engine holds them, __rid included.
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> out;
    for (auto& row : cells("SELECT column_name FROM (DESCRIBE " + table + ")")) out.push_back(row[0]);
    return out;
  }

  // Fails the test unless __rid holds 0 .. n-1, each once, for the table's n rows.
  void expect_row_ids(const std::string& table) {
    auto check = cells("SELECT count(*), count(DISTINCT __rid), min(__rid), max(__rid), typeof(any_value(__rid)) FROM " +
                       table);
    ASSERT_EQ(check.size(), 1u);
    const auto& r = check[0];
    if (r[0] == "0") return;
    EXPECT_EQ(r[1], r[0]) << table << ": repeated row ids";
    EXPECT_EQ(r[2], "0") << table;
    EXPECT_EQ(r[3], std::to_string(std::stoll(r[0]) - 1)) << table;
    EXPECT_EQ(r[4], "BIGINT") << table;
  }

 private:
  support::TempDir dir_;
  std::optional<engine::Connection> con_;
};

inline std::vector<std::string> with_rid(std::vector<std::string> names) {
  names.insert(names.begin(), "__rid");
  return names;
}

inline Table sorted(Table rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace zarnu::combine::test
