#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 helpers shared by the date functions.
namespace zarnu::dates::text {

// One decoded character: its code point and its length in bytes. A byte that does
// not start a well-formed sequence decodes as U+FFFD of length 1.
struct Char {
  char32_t code;
  std::size_t size;
};

Char decode(std::string_view s, std::size_t at);

// The UTF-8 bytes of a code point.
std::string encode(char32_t code);

bool is_space(char32_t code);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view s);

// The number of characters (code points) in the text.
std::size_t length(std::string_view s);

}  // namespace zarnu::dates::text
