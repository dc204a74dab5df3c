#pragma once

#include <cstddef>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace zarnu::json {

// At most this many arrays and objects may be open at once; opening one more is "recursion limit exceeded".
inline constexpr std::size_t max_open = 127;

// Reads one whole JSON document: white space (space, tab, line feed, carriage return only), one value, and
// nothing after it but white space ("trailing characters"). Every error carries its position.
Result<Value> parse(std::string_view text);

// Reads the value that starts at `offset` (after white space) and moves `offset` past it. Used where a record
// reader must see the value before anything after it is checked.
Result<Value> parse_value(std::string_view text, std::size_t& offset);

// The same into `out`; on a syntax error `out` keeps what was read before it, each value the error cut off
// (and every container around it) marked with `end == cut_end`.
Status read_value(std::string_view text, std::size_t& offset, Value& out);

// Checks that only white space follows `offset`.
Status expect_end(std::string_view text, std::size_t offset);

}  // namespace zarnu::json
