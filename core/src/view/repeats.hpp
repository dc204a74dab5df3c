#pragma once

// How many rows of a view repeat an earlier one on some columns, counted in one statement: what one more
// de-duplication set on those columns takes out of a view that has none yet. The keys are the columns' values
// before masking, as the de-duplication compares them; they never leave the statement.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/view.hpp"

namespace zarnu::view {

// The view's rows less its distinct key tuples; NULL keys count as one value. An empty column list stands for
// every visible column. The engine's failure as it stands.
std::expected<std::uint64_t, Failure> repeats(engine::Connection& con, std::span<const std::string> cols,
                                              const state::View& view, std::span<const std::string> columns);

}  // namespace zarnu::view
