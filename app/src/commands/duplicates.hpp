#pragma once

// Questions about repeated rows or values answered by counting over the current view, without the model and
// without changing the sheet.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "replies/records.hpp"

namespace zarnu::commands {

// The most repeated combinations a listing shows.
inline constexpr std::uint64_t REPEATS_SHOWN = 200;

// How many rows (or values of `one` column alone) repeat an earlier one: a count for the mode "count", else the
// repeated combinations, most frequent first, with how often each is seen. `cols` identify a row.
std::expected<replies::AskOut, Failure> duplicates_answer(engine::Connection& con, std::string_view relation,
                                                          const std::vector<std::string>& cols,
                                                          const std::optional<std::string>& one, std::string_view mode);

}  // namespace zarnu::commands
