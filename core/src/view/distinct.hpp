#pragma once

// How many distinct values columns hold, estimated in one query, and the values of a tab's few-valued columns.
// Both come out the same on every run over the same data, whatever the engine's thread count: their samples are
// chosen by row id alone.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::view {

// Relations of more rows than this are estimated over that many of their rows.
inline constexpr std::uint64_t DISTINCT_SAMPLE_ROWS = 5'000;
inline constexpr std::uint64_t DISTINCT_SEED = 42;

// The estimate of each column, in request order; above DISTINCT_SAMPLE_ROWS rows over the rows with the smallest
// hash of their row id (the relation must carry "__rid").
std::expected<std::vector<std::pair<std::string, std::uint64_t>>, Failure> distinct_counts(
    engine::Connection& con, std::string_view relation, std::span<const std::string> columns);

// The sample relation distinct_counts reads above DISTINCT_SAMPLE_ROWS rows, for the given items.
std::string distinct_sample_sql(std::string_view relation, std::span<const std::string> columns);

// The distinct non-blank values of each column of `data` that holds between 2 and 40 of them (64 for a column
// named like a US state), from a sample of the table's blocks; columns in `skip` and "__rid" are never read.
// `rows` is the row count of `data`.
std::expected<std::map<std::string, std::vector<std::string>>, Failure> category_values(
    engine::Connection& con, std::span<const std::string> columns, const std::set<std::string>& skip,
    std::uint64_t rows);

// The most values category_values lists for a column of that name.
std::uint64_t category_limit(std::string_view column);

}  // namespace zarnu::view
