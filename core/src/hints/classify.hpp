#pragma once

// Yes/no questions about a request's wording, asked before it is turned into one operation: is it
// about the file at all, how many kinds of operation it mixes, does it pick rows by a superlative,
// ask for a number, state a condition or look for duplicates; and the masking style a column's
// name suggests. Each takes the request as typed, is pure and never fails.

#include <cstddef>
#include <optional>
#include <string_view>

#include "hints/hints.hpp"
#include "nl/schema.hpp"

namespace zarnu::hints {

bool on_topic(std::string_view request, const nl::Schema& schema, const Hints& hints);
// Two or more means too much for a single operation.
std::size_t kinds_of_request(std::string_view request, const Hints& hints);
// A superlative about people or a row: "who are the top earners".
bool picks_rows(std::string_view request);
bool asks_for_a_number(std::string_view request);
bool has_condition(std::string_view request);
// Asks to see or find duplicate rows, not to remove them.
bool sees_duplicates(std::string_view request);
// "count" or "show" for a question about duplicates; none for anything else, removal included.
std::optional<std::string_view> duplicate_question(std::string_view request);
// "email", "network", "last4", "year", "initials" or "full", by what the name suggests.
std::string_view default_mask_mode(std::string_view column);

}  // namespace zarnu::hints
