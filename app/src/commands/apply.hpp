#pragma once

// The door every recorded operation passes, and the pieces of it other commands reuse. All are called with the
// tabs mutex held.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/state.hpp"
#include "engine/connection.hpp"
#include "state/op.hpp"
#include "state/view.hpp"

namespace zarnu::commands {

// Guards, rebinds, checks and records one operation on the tab, then marks the new current step started; the id
// of the step now current, or the user's sentence (nothing recorded then).
std::expected<std::uint32_t, Failure> apply_op_inner(Tab& tab, state::Op op);

// Every column name the operation carries, display names mapped back to their underlying columns.
void rebind(state::Op& op, std::span<const std::string> headers, const state::View& view);
// The names that must be visible for the operation to apply, in its own order.
std::vector<std::string> checked_names(const state::Op& op);

// The visibility, split and rename checks on an operation already rebound, then `record`.
std::expected<std::uint32_t, Failure> apply_op_raw(Tab& tab, state::Op op, const state::View& view);

// Tries a computed column on one row of the current view and records it; a computed column of the same name is
// replaced.
std::expected<std::uint32_t, Failure> add_column(Tab& tab, std::string name, std::string formula,
                                                     std::optional<std::size_t> to);

// The last stage of every recording: the unmask policy, the step tree, and the delayed column scan that most
// kinds start (even when no step was added).
std::expected<std::uint32_t, Failure> record(Tab& tab, state::Op op);

// All or nothing: the operations applied in order, or the first refusal with the step tree and current step as
// they were and no step marked started.
std::expected<std::uint32_t, Failure> replay(Tab& tab, std::vector<state::Op> ops);

// The operations at the given positions (from 0), in list order; positions past the end are ignored.
std::vector<state::Op> only_steps(std::vector<state::Op> ops, std::span<const std::size_t> keep);

// The engine's message without its pointer lines, which quote the SQL (and so could quote a masking key).
std::string without_excerpt(std::string_view text);

// Gives the database's memory back shortly, on a connection and thread of its own; never fails.
void shrink_soon(const engine::Connection& con);

}  // namespace zarnu::commands
