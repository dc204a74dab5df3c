#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>

#include "text/utf8.hpp"

namespace zarnu::text {

namespace {

// The full lower-case mapping of one character, appended as UTF-8. With the character alone there is no
// context for a conditional rule to look at, and the root locale has no language rules.
void append_lower(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code));
    return;
  }
  UChar in[2];
  std::int32_t in_len = 0;
  UBool error = false;
  U16_APPEND(in, in_len, 2, static_cast<UChar32>(code), error);
  // No mapping in Unicode is longer than three characters, each at most two UTF-16 units.
  UChar low[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t low_len = error ? 0 : u_strToLower(low, 8, in, in_len, "", &status);
  if (error || U_FAILURE(status)) {
    append_utf8(out, code);
    return;
  }
  for (std::int32_t i = 0; i < low_len;) {
    UChar32 c = 0;
    U16_NEXT(low, i, low_len, c);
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
  for (std::size_t at = 0; at < text.size();) {
    const Char c = decode(text, at);
    append_lower(out, c.code);
    at += c.size;
  }
  return out;
}

std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Char c = decode(text, at);
    if (is_alphanumeric(c.code)) append_lower(out, c.code);
    at += c.size;
  }
  return out;
}

}  // namespace zarnu::text
