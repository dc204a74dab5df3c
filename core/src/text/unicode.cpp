#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>

#include "text/utf8.hpp"

namespace zarnu::text {

namespace {

// Appends the full lower-case mapping of one character, taken without its neighbours.
void append_lower(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code));
    return;
  }
  std::array<UChar, 2> one{};
  std::int32_t one_len = 0;
  U16_APPEND_UNSAFE(one.data(), one_len, static_cast<UChar32>(code));
  // No full lower-case mapping is longer than three UTF-16 units.
  std::array<UChar, 8> low{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t low_len =
      u_strToLower(low.data(), static_cast<std::int32_t>(low.size()), one.data(), one_len, "", &status);
  if (U_FAILURE(status)) {
    append_utf8(out, code);
    return;
  }
  for (std::int32_t i = 0; i < low_len;) {
    UChar32 c = 0;
    U16_NEXT(low.data(), i, low_len, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
}

}  // namespace

bool is_alphabetic(char32_t code) {
  return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_ALPHABETIC);
}

bool is_uppercase(char32_t code) {
  return u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_UPPERCASE);
}

bool is_numeric(char32_t code) {
  const auto type = u_charType(static_cast<UChar32>(code));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t code) {
  return is_alphabetic(code) || is_numeric(code);
}

std::string lower_each(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Char c = decode(text, i);
    append_lower(out, c.code);
    i += c.size;
  }
  return out;
}

std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Char c = decode(text, i);
    if (is_alphanumeric(c.code)) append_lower(out, c.code);
    i += c.size;
  }
  return out;
}

}  // namespace zarnu::text
