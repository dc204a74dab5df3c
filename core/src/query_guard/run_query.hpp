#pragma once

// The engine's entry to the SQL guard for what a user or the local model writes. These live
// above the engine module because they use the guard, which itself stands on the engine.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::query_guard {

// A query's answer for display: every cell as the database's own text, NULL as the empty text.
struct QueryOut {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // at most the limit asked for
  bool truncated = false;                      // the query had more rows than that
};

// The guard's verdict on a whole query: the cleaned text to run, or the refusal.
std::expected<std::string, std::string> safe_query(std::string_view text);

// The guard's verdict on a formula: nothing, or the refusal.
std::optional<std::string> safe_expr(std::string_view formula);

// Checks the query and runs it on the connection, which must define the relation `view`.
// A refusal is the guard's sentence; a database failure its error, unchanged, with no partial
// result. Nothing on the connection is changed.
std::expected<QueryOut, std::string> run_query(engine::Connection& con, std::string_view text, std::uint64_t limit);

}  // namespace zarnu::query_guard
