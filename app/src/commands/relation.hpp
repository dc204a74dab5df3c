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
std::expected<std::vector<state::RowId>, std::string> rids_at(engine::Connection& con, const Relation& relation,
                                                              std::uint64_t start, std::uint64_t count,
                                                              std::uint64_t rows);

}  // namespace zarnu::commands
