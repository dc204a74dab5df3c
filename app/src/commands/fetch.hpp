#pragma once

// Reading the grid: pages of the current view by position, and the wait for a view to be ready.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "commands/state.hpp"

namespace zarnu::commands {

inline constexpr const char* TOO_LONG_TO_PREPARE = "The view took too long to prepare.";
// What work for a tab answers when the tab was closed before the work could finish.
inline constexpr const char* TAB_CLOSED = "That file was closed before the answer was ready, so nothing was changed.";
inline constexpr std::chrono::milliseconds SETTLE_LIMIT = std::chrono::seconds(1800);

// Waits, polling every 40 ms, until the current tab's file is loaded and its view is ready; a failed build's
// message, or TOO_LONG_TO_PREPARE once `limit` has passed.
std::expected<void, Failure> settle_view(AppState& st, std::chrono::milliseconds limit = SETTLE_LIMIT);
// The same for the tab of that number, whichever tab is current; TAB_CLOSED once it is gone.
std::expected<void, Failure> settle_tab_view(AppState& st, std::uint64_t number,
                                             std::chrono::milliseconds limit = SETTLE_LIMIT);

}  // namespace zarnu::commands
