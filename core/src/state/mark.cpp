/*
 * Decides whether a cell falls under a colour rule, gives the fill for a tone and writes a rule as
 * JSON. Text rules compare lower-cased text; the others send both sides through as_number, which
 * strips symbols, checks the shape and only then converts. fill_of resolves tones through
 * colour_of, so fills agree with the colour names in step labels.
 */
#include "state/mark.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <locale.h>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "state/label_words.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

namespace zarnu::state {

namespace {

// Optional sign, then digits with an optional point (at least one digit in all), then an optional exponent.
// Spelled-out infinities and not-a-number never pass.
bool decimal_shape(std::string_view s) {
  std::size_t i = 0;
  // Advances the shared position over a run of digits and returns how many it passed.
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
  // Lets "5." and ".5" through but stops "", "-" and ".".
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over, as in "12abc", fails the whole text.
  return i == s.size();
}

// Created once on first use and kept for the life of the process.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

// Symbols are dropped wherever they stand, so "-$1,234.50" becomes "-1234.50" and reads as
// -1234.5.
std::optional<double> as_number(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t from = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Malformed bytes decode to a negative value; they are kept, so the shape check then refuses
    // the text.
    if (c == '$' || c == ',' || c == 0x00A3 || c == 0x20AC || (c >= 0 && u_isUWhiteSpace(c))) continue;
    kept.append(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)));
  }
  // The shape is checked first because strtod also accepts hexadecimal, "inf" and "nan", and stops
  // quietly at trailing text.
  if (!decimal_shape(kept)) return std::nullopt;
  // The C locale keeps "." the decimal point whatever the process locale is; underflow reads as zero.
  const double d = strtod_l(kept.c_str(), nullptr, c_locale());
  // A value too large for a double, such as "1e999", comes back infinite and counts as no number.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool Mark::matches(std::string_view cell) const {
  // Without this, "has" would match every cell, since empty text is found in any text.
  if (value.empty()) return false;
  if (kind == "eq") return text::lower(text::trim_space(cell)) == text::lower(text::trim_space(value));
  if (kind == "has") return text::lower(cell).find(text::lower(value)) != std::string::npos;
  const auto have = as_number(cell);
  const auto want = as_number(value);
  // A cell or rule value that is not a number never matches, so text cells stay uncoloured.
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
  // Every name colour_of returns is in the table, so this is reached only if the two lists drift
  // apart.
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
