#pragma once

#include <map>
#include <set>
#include <span>
#include <string>

#include "state/view.hpp"

namespace zarnu::redact {

// The source columns whose names the organisation's policy locks.
std::set<std::string> locked_by_policy(std::span<const std::string> source_columns);

// The masks a view shows: its own, with every locked column at the policy's mode whatever the view asks for it,
// so no step path (the origin, an undo, a deleted or weaker mask step) shows a locked column in the clear.
// `locked` holds underlying names; the view's own kind-locked columns join it.
std::map<std::string, std::string> masks_in_force(const state::View& view, const std::set<std::string>& locked);

}  // namespace zarnu::redact
