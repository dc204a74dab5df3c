#pragma once

// An intent that arrives already typed (a line of the model's plan, a step the interface sends back) made as
// trustworthy as one read from a sentence: it is turned back into an action key and slot values and built
// again, so its columns are resolved and its words checked the same way and fail with the same sentences. A
// few kinds are resolved here; the kinds that hide, unmask or redact are never taken from a sentence.

#include <expected>
#include <string>

#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// The checked intent, a new value (for a kind that is built again, exactly the builder's result), or the
// sentence that refuses it.
std::expected<Intent, std::string> check(Intent intent, const Schema& schema);

}  // namespace zarnu::nl
