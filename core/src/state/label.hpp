#pragma once

#include <string>

#include "state/op.hpp"

namespace zarnu::state {

// The sentence the history shows for a step that records the operation.
std::string label_for(const Op& op);

// The column text a step applies to; empty for steps that name no column.
std::string target_of(const Op& op);

}  // namespace zarnu::state
