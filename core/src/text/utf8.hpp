#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as every module reads it: well formed means no overlong forms, no surrogates and
// nothing past U+10FFFF. Nothing here throws or reads past the text it is given.
namespace zarnu::text {

// U+FFFD, which stands in for bytes that are not UTF-8.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at s[at] (1 for ASCII), or 0 when the bytes
// there are not one.
std::size_t sequence_length(std::string_view s, std::size_t at);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// One decoded character: its code point and its length in bytes. A byte that does
// not start a well-formed sequence decodes as U+FFFD of length 1.
struct Char {
  char32_t code;
  std::size_t size;
};

Char decode(std::string_view s, std::size_t at);

// Appends the UTF-8 bytes of a code point.
void append_utf8(std::string& out, char32_t code);
std::string encode(char32_t code);

// The number of characters in the text, each ill-formed byte counted as one.
std::size_t length(std::string_view s);

}  // namespace zarnu::text
