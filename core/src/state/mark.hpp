#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace zarnu::state {

// One colour rule: cells of `col` whose value passes `kind` ("eq", "has", "gt", "lt") against `value` take the
// colour `tone`; with `row` the whole row does.
struct Mark {
  std::string col, kind, value, tone;
  bool row = false;

  // Whether the rule colours a cell holding `cell`. "eq" ignores surrounding white space and letter case, "has"
  // letter case; any other kind compares the two as numbers, strictly, "gt" above and every other kind below.
  bool matches(std::string_view cell) const;

  bool operator==(const Mark&) const = default;
  auto operator<=>(const Mark&) const = default;
};

// The text read as a number once spaces, white space, "$", ",", "£" and "€" are dropped: a decimal with an
// optional sign, point and exponent; none unless the result is finite.
std::optional<double> as_number(std::string_view text);

// The spreadsheet fill colour of a tone as 0xRRGGBB; unknown tones fill red.
std::uint32_t fill_of(std::string_view tone);

// {"col","kind","value","tone","row"} in that order.
void write(json::Writer& w, const Mark& mark);

}  // namespace zarnu::state
