/*
 * Strips Unicode white space from both ends by decoding one character at a time at each edge. The
 * result is a view into the caller's text, which must outlive it; text that is all white space
 * gives an empty view.
 */
#include "vault/trim.hpp"

#include <cstdint>

namespace zarnu::vault {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::uint8_t byte(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// Length of the white-space character starting at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const std::uint8_t b = byte(s, i);
  if (b < 0x80) return is_space(b) ? 1 : 0;
  // Two and three bytes suffice, as is_space accepts nothing above U+3000. Other lead bytes and
  // stray continuation bytes give 0.
  std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t c = b & (len == 2 ? 0x1F : 0x0F);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(s, i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(s, i + k) & 0x3F);
  }
  return is_space(c) ? len : 0;
}

// Length of the white-space character ending just before end, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // The character must end exactly at end. For C2 A0, length 1 sees a lone continuation byte and
  // fails, then length 2 finds U+00A0.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (space_at(s, end - len) == len) return len;
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = space_before(text.substr(begin), end - begin);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zarnu::vault
