#pragma once

// Intents crossing the command boundary: the `plan` argument of `apply_plan` (a list read whole or not at all)
// and the `intent` member of a proposed tidy step in an `ask` reply, which the interface later sends back as a
// plan element.

#include <vector>

#include "json/decode.hpp"
#include "json/writer.hpp"
#include "nl/intent.hpp"

namespace zarnu::nl {

// The list in request order, possibly empty; the first element that fails gives its text and nothing of the
// list is kept. Not an array: "invalid type: {}, expected a sequence".
json::Result<std::vector<Intent>> read_plan(const json::Node& node);

// Appends the member "intent" with the intent's compact object to the object `w` is writing.
void write_intent_member(json::Writer& w, const Intent& intent);

}  // namespace zarnu::nl
