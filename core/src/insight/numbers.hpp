#pragma once

// The short number and percentage texts of summary facts. Decimals round the float's exact value, a tie going to
// the even digit.

#include <cstdint>
#include <string>

namespace zarnu::insight {

// What a missing value shows.
inline constexpr const char* MISSING = "\u2014";
// Between the two ends of a range.
inline constexpr const char* RANGE = " \u2013 ";

// Plain digits for a whole number of a whole column, else two decimals, one with "k" from ten thousand, two with
// "M" and "B" from a million and a billion; MISSING when not finite.
std::string fmt_num(double x, bool whole);

// The share as a whole percentage ("37%"), "<1%" for a share above none but below one percent, "0%" of nothing.
std::string pct(std::uint64_t part, std::uint64_t whole);

}  // namespace zarnu::insight
