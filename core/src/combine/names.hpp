#pragma once

// What the join, comparison and append builders share: output names kept unique as the engine compares
// identifiers (ASCII letters without case), and a result table written with row ids in one statement.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::combine {

// The names a result already holds. The engine folds ASCII letters only ("É" and "é" stay two columns), and a
// table written with two names equal under that folding gets one renamed behind our back ("name_1").
class TakenNames {
 public:
  void add(std::string_view name);
  bool has(std::string_view name) const;
  // The wanted name, else "{wanted} {n}" with n counting up from 2, whichever is free first; it is taken.
  std::string claim(std::string_view wanted);

 private:
  std::unordered_set<std::string> folded_;
};

// Writes "CREATE OR REPLACE TABLE {table} AS SELECT <ids> AS __rid, {body}" with ids from a temporary sequence,
// so that the write stays parallel, and returns the table's row count. `body` is the select list and what
// follows it. The ids run 0 .. n-1 in the order the engine yields the rows; the sequence is dropped afterwards
// on every path. A set `stop` flag refuses the write as cancelled, and stops it while it runs: the engine drops an
// interrupt that lands between two statements or just before one starts, so the flag is watched during the write.
std::expected<std::int64_t, Failure> write_numbered(engine::Connection& con, std::string_view table, std::string_view body,
                                                    const std::atomic<bool>* stop = nullptr);

// The count of a table written here.
std::expected<std::int64_t, Failure> table_count(engine::Connection& con, std::string_view table);

// The items joined with ", ".
std::string comma_list(const std::vector<std::string>& items);

// The first column of the single row of a query as a 64-bit integer.
std::expected<std::int64_t, Failure> count_of(engine::Connection& con, const std::string& sql);

}  // namespace zarnu::combine
