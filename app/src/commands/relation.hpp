#pragma once

// The row ids at grid positions of the current view (commands::view_relation), called with the tabs mutex held.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "commands/view.hpp"
#include "engine/connection.hpp"
#include "state/op.hpp"

namespace zarnu::commands {

// The row ids at grid positions start .. start + count - 1 that the view has, in view order: never a position at
// or past `rows`, the view's row count, however large the count asked for.
std::expected<std::vector<state::RowId>, Failure> rids_at(engine::Connection& con, const Relation& relation,
                                                              std::uint64_t start, std::uint64_t count,
                                                              std::uint64_t rows);

// The row count of the view a relation of view_relation reads, as far as a command may trust it: the ready
// build's own count, else the loaded rows (a view in source order removes none). Never the count status last
// reported, which is 0 until the first count arrives and stale after any change.
std::uint64_t rows_of(Tab& tab, const Relation& relation, std::uint64_t loaded);

}  // namespace zarnu::commands
