#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zarnu::dates {

struct DateTime {
  std::uint16_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool operator==(const DateTime&) const = default;
};

// The number of the decimal digits at a byte position (at least one, at most `max`)
// and the position after them; none when no digit stands there.
std::optional<std::pair<std::uint32_t, std::size_t>> digits(std::string_view text, std::size_t at, std::size_t max);

// Two-digit years below this are 20xx, the rest 19xx: the engine's rule, so a date the engine writes with %y
// reads back here as the engine reads it.
inline constexpr int TWO_DIGIT_YEAR_PIVOT = 69;

// The date-time the whole text holds in the pattern, or none.
std::optional<DateTime> parse_with(std::string_view text, std::string_view pattern);

}  // namespace zarnu::dates
