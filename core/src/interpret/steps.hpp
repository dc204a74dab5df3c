#pragma once

// Which road a request takes before it is read in full: the actions a chained request holds, one sentence each;
// whether it is worded as a question; and whether a read-only query answers it better than an operation on the
// sheet. Pure, and never fail. Namespace nl: these belong to the request interpreter.

#include <string>
#include <string_view>
#include <vector>

#include "hints/hints.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// The steps in the order they appear, each in the letter case typed; steps of one word are left out.
std::vector<std::string> steps(std::string_view request);

bool is_question(std::string_view request);

bool should_query(std::string_view request, const Schema& schema, const hints::Hints& hints);

}  // namespace zarnu::nl
