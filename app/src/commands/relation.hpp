#pragma once

// The current view as a relation that grid positions can be read from, and the row ids at those positions. Both
// are called with the tabs mutex held.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "state/op.hpp"

namespace zarnu::commands {

// What follows FROM, the column that orders it ("__pos" for a built view, "__rid" for one read directly) and the
// visible columns' underlying names in grid order.
struct Relation {
  std::string from, order;
  std::vector<std::string> columns;
};

// "Still preparing the view. Try again in a moment." while a view that needs building is not built for the
// current step.
std::expected<Relation, std::string> view_relation(Inner& tab);

// The row ids at grid positions start .. start + count - 1 that the view has, in view order: never a position at
// or past `rows`, the view's row count, however large the count asked for.
std::expected<std::vector<state::RowId>, std::string> rids_at(engine::Connection& con, const Relation& relation,
                                                              std::uint64_t start, std::uint64_t count,
                                                              std::uint64_t rows);

}  // namespace zarnu::commands
