#include "state/mark.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <locale.h>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "state/label_words.hpp"
#include "vault/trim.hpp"

namespace zarnu::state {

namespace {

// Full Unicode lower case (one character may become several); ill-formed bytes become U+FFFD.
std::string lower(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t wide_len = 0;
  std::vector<UChar> wide(text.size() + 1);
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_len, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);

  std::vector<UChar> low(static_cast<std::size_t>(wide_len) * 3 + 1);
  status = U_ZERO_ERROR;
  const std::int32_t low_len =
      u_strToLower(low.data(), static_cast<std::int32_t>(low.size()), wide.data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  std::string out(static_cast<std::size_t>(low_len) * 3, '\0');
  std::int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_len, low.data(), low_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

// Optional sign, then digits with an optional point (at least one digit in all), then an optional exponent.
// Spelled-out infinities and not-a-number never pass.
bool decimal_shape(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<double> as_number(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t from = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c == '$' || c == ',' || c == 0x00A3 || c == 0x20AC || (c >= 0 && u_isUWhiteSpace(c))) continue;
    kept.append(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)));
  }
  if (!decimal_shape(kept)) return std::nullopt;
  // The C locale keeps "." the decimal point whatever the process locale is; underflow reads as zero.
  const double d = strtod_l(kept.c_str(), nullptr, c_locale());
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool Mark::matches(std::string_view cell) const {
  if (value.empty()) return false;
  if (kind == "eq") return lower(vault::trim_space(cell)) == lower(vault::trim_space(value));
  if (kind == "has") return lower(cell).find(lower(value)) != std::string::npos;
  const auto have = as_number(cell);
  const auto want = as_number(value);
  if (!have || !want) return false;
  return kind == "gt" ? *have > *want : *have < *want;
}

std::uint32_t fill_of(std::string_view tone) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> COLOURS{{
      {"red", 0xFECACA},
      {"orange", 0xFED7AA},
      {"yellow", 0xFDE68A},
      {"green", 0xBBF7D0},
      {"teal", 0x99F6E4},
      {"blue", 0xBFDBFE},
      {"purple", 0xDDD6FE},
      {"pink", 0xFBCFE8},
      {"brown", 0xE7D3BD},
      {"grey", 0xD1D5DB},
  }};
  const std::string_view name = colour_of(tone);
  for (const auto& [colour, fill] : COLOURS)
    if (colour == name) return fill;
  return 0xFECACA;
}

void write(json::Writer& w, const Mark& mark) {
  w.begin_object()
      .member("col", mark.col)
      .member("kind", mark.kind)
      .member("value", mark.value)
      .member("tone", mark.tone)
      .member("row", mark.row)
      .end_object();
}

}  // namespace zarnu::state
