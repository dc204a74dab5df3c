#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/connection.hpp"

namespace zarnu::engine {

// Runs a query and reads the first column of its first row as a 64-bit integer; no row,
// NULL or a value that is not an integer is an error.
std::expected<std::int64_t, std::string> one_integer(Connection& con, std::string_view sql);
// The same reading of rows already fetched.
std::expected<std::int64_t, std::string> one_integer(const Rows& rows);

}  // namespace zarnu::engine
