#pragma once

// The table of matched pairs the result of a value matching joins through: created on the given connection and
// filled through the engine's appender, flushed once.

#include <expected>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "similar/match.hpp"

namespace zarnu::commands {

// "CREATE TABLE {table} (lv VARCHAR, rv VARCHAR, kind VARCHAR, score DOUBLE)" with one row per match, in order.
std::expected<void, Failure> write_match_map(engine::Connection& con, std::string_view table,
                                             const std::vector<similar::Matched>& matches);

}  // namespace zarnu::commands
