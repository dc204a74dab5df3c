#pragma once

// How many cells a column transform would change, counted before it is recorded: each rewritten column's value
// with the step added beside its value now, over the rows the current view shows. Both sides are masked values,
// so a change the column's mask hides counts nothing. One query, none when the step rewrites no visible column.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/op.hpp"
#include "state/view.hpp"

namespace zarnu::view {

// The visible columns (underlying names, grid order) the step rewrites: every one for a replace without a
// column, the named one for the six column transforms, none for any other step.
std::vector<std::string> affected_columns(std::span<const std::string> cols, const state::View& view,
                                          const state::Op& step);

// The number of cells the step would change in the view, or the database's error (cancelled when interrupted).
std::expected<std::uint64_t, Failure> change_cells(engine::Connection& con, std::span<const std::string> cols,
                                                   const state::View& view, const state::Op& step);

}  // namespace zarnu::view
