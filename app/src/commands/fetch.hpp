#pragma once

// Reading the grid: pages of the current view by position, the row ids behind positions, and the wait for a view
// to be ready.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"

namespace zarnu::commands {

inline constexpr const char* TOO_LONG_TO_PREPARE = "The view took too long to prepare.";
inline constexpr std::chrono::milliseconds SETTLE_LIMIT = std::chrono::seconds(1800);

// The row ids at view positions start .. start + count - 1 of a relation (as `view_relation` gives it), in view
// order, never past `rows`, the view's row count: by one range read over a built view ("__pos"), else the
// positions themselves, as a view in source order keeps row ids and positions equal.
std::expected<std::vector<std::uint64_t>, std::string> rids_at(engine::Connection& con, std::string_view relation,
                                                               std::string_view order, std::uint64_t start,
                                                               std::uint64_t count, std::uint64_t rows);

// Waits, polling every 40 ms, until the current tab's file is loaded and its view is ready; a failed build's
// message, or TOO_LONG_TO_PREPARE once `limit` has passed.
std::expected<void, std::string> settle_view(AppState& st, std::chrono::milliseconds limit = SETTLE_LIMIT);

}  // namespace zarnu::commands
