#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::dates {

// The longest pattern accepted, in characters.
inline constexpr std::size_t MAX_PATTERN_CHARS = 64;

// None when the date pattern is usable, else the sentence that says what is wrong.
std::optional<std::string> valid_pattern(std::string_view pattern);

// Whether texts written in the pattern sort in date order (year first).
bool text_sorts_right(std::string_view pattern);

// Whether the pattern writes a time of day.
bool has_time(std::string_view pattern);

}  // namespace zarnu::dates
