#pragma once

// Row ids read in bulk: a fill over a sorted view of millions of rows reads every id below a cell, and a text per
// cell would cost more than the query.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::engine {

// The first column of the query's answer as whole numbers of at least 0, in the answer's order, read straight from
// the engine's integers. NULL, a negative value or a column that is not an integer fails.
std::expected<std::vector<std::uint64_t>, Failure> fetch_ids(Connection& con, std::string_view sql);

}  // namespace zarnu::engine
