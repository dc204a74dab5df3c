#pragma once

// The distinct values of one column with their row counts and an optional aggregate of a measure: the
// filter-by-value list and group summaries. NULL and empty cells form one group under the empty key.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::view {

struct GroupRow {
  std::string key;
  std::uint64_t count = 0;
  std::optional<double> value;
  bool operator==(const GroupRow&) const = default;
};

// Groups by falling aggregate (groups without one last), then falling count, then key; by falling count then
// key without an aggregate; by key alone when asked.
std::string group_by_sql_ordered(std::string_view relation, std::string_view column,
                                 const std::optional<std::string>& measure, std::string_view agg,
                                 std::optional<std::uint64_t> limit, bool by_key);
// The same summary ordered by aggregate or count (never by key), for a relation the caller's own query names.
std::string group_by_sql(std::string_view relation, std::string_view column, const std::optional<std::string>& measure,
                         std::string_view agg, std::optional<std::uint64_t> limit);
// One row per pair of keys present, ordered by both keys; the value is the aggregate, or the row count without
// one. The output columns bear the two columns' names and "value".
std::string group_by_two_sql(std::string_view relation, std::string_view first, std::string_view second,
                             const std::optional<std::string>& measure, std::string_view agg);

std::expected<std::vector<GroupRow>, Failure> group_by_ordered(engine::Connection& con, std::string_view relation,
                                                               std::string_view column,
                                                               const std::optional<std::string>& measure,
                                                               std::string_view agg, std::uint64_t limit, bool by_key);
std::expected<std::vector<GroupRow>, Failure> group_by(engine::Connection& con, std::string_view relation,
                                                       std::string_view column,
                                                       const std::optional<std::string>& measure, std::string_view agg,
                                                       std::uint64_t limit);

}  // namespace zarnu::view
