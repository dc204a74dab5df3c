#pragma once

// A plan the model writes in place of a query: the marker "-- DO", then one intent per line. Every step is
// checked against the open file before it is returned, and a plan is taken whole or not at all: the first step
// that fails gives its sentence and none of the steps before it survive.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

inline constexpr std::size_t MAX_PLAN_STEPS = 8;

// The checked steps in plan order, never empty, or one sentence for the user (never the JSON reader's own).
std::expected<std::vector<Intent>, std::string> parse_plan(std::string_view reply, const Schema& schema);

}  // namespace zarnu::nl
