/*
 * Lower-cases text either byte by byte for ASCII or through ICU for all of Unicode. The ICU path
 * converts UTF-8 to UTF-16, maps it and converts back, and a failure at any stage returns the
 * input unchanged.
 */
#include "text/case.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace zarnu::text {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string lower(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t wide_len = 0;
  // UTF-8 never needs more UTF-16 units than it has bytes; the extra unit leaves room for a
  // terminator.
  std::vector<UChar> wide(text.size() + 1);
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_len, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);

  std::vector<UChar> low(static_cast<std::size_t>(wide_len) * 3 + 1);
  status = U_ZERO_ERROR;
  const std::int32_t low_len =
      u_strToLower(low.data(), static_cast<std::int32_t>(low.size()), wide.data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair four for its two
  // units.
  std::string out(static_cast<std::size_t>(low_len) * 3, '\0');
  std::int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_len, low.data(), low_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace zarnu::text
