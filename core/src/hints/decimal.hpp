#pragma once

#include <array>
#include <charconv>
#include <string>

namespace zarnu::hints {

// The shortest plain decimal that reads back as the value: no exponent, no fraction when whole.
inline std::string shortest_decimal(double value) {
  if (value == 0) value = 0;  // no "-0"
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buf.data(), end);
}

}  // namespace zarnu::hints
