/*
 * Reads and writes UTF-8 one code point at a time. trim and length move through text by the size
 * decode returns, which is at least 1 even for a broken byte, so their loops always finish.
 */
#include "dates/text.hpp"

namespace zarnu::dates::text {

// Needs at < s.size(), because the lead byte is read without a check.
Char decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the text counts as broken, and only its lead byte is used up.
  if (at + size > s.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The value least rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates
  // and codes above 0x10FFFF are refused too.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, size};
}

// The code is not checked, so the caller must pass a valid code point. U+20AC takes the three-byte
// branch and gives E2 82 AC.
std::string encode(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Takes a decoded code point, not a byte: 0x85 and 0xA0 also occur as continuation bytes inside
// other characters.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Char c = decode(s, begin);
    if (!is_space(c.code)) break;
    begin += c.size;
  }
  // Walk forward so that multi-byte spaces at the end are found by their lead byte.
  std::size_t end = begin;
  // The value end moves only past characters that are not spaces, so inner spaces stay. For text
  // of spaces alone, begin and end both equal the size and the result is empty.
  for (std::size_t at = begin; at < s.size();) {
    const Char c = decode(s, at);
    at += c.size;
    if (!is_space(c.code)) end = at;
  }
  return s.substr(begin, end - begin);
}

std::size_t length(std::string_view s) {
  std::size_t n = 0;
  // Each byte that decode cannot use counts as one character.
  for (std::size_t at = 0; at < s.size(); at += decode(s, at).size) ++n;
  return n;
}

}  // namespace zarnu::dates::text
