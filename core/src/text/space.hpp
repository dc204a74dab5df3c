#pragma once

#include <string_view>

// White space in the Unicode sense (the White_Space property), for trimming what people typed,
// and in the C locale's sense, for values such as environment variables and engine settings.
namespace zarnu::text {

bool is_space(char32_t code);

// The text without white space at either end; bytes that are not UTF-8 are never taken
// for white space.
std::string_view trim_space(std::string_view text);

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_space(char c);

// The text without those six bytes at either end.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace zarnu::text
