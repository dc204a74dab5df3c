#pragma once

#include <cstdint>
#include <optional>

namespace zarnu::xlsx {

// A calendar date and time of day, to the second.
struct DateTime {
  std::int32_t year;
  unsigned month, day, hour, minute, second;
  bool midnight() const { return hour == 0 && minute == 0 && second == 0; }
};

// The calendar date-time of a serial day number, rounded to the nearest second. In the 1900
// system day 1 is 1900-01-01 and day 60 is the 29 February 1900 that never was, so it gives
// nothing; in the 1904 system day 0 is 1904-01-01. Negative, non-finite and serials past
// 9999-12-31 give nothing.
std::optional<DateTime> serial_date(double days, bool date1904);

}  // namespace zarnu::xlsx
