/*
 * Converts a serial day number to a calendar date and time by rounding to whole seconds, splitting
 * off the day and adding it to an epoch chosen by date system.
 */
#include "xlsx/serial_date.hpp"

#include <chrono>
#include <cmath>

namespace zarnu::xlsx {

std::optional<DateTime> serial_date(double days, bool date1904) {
  if (!std::isfinite(days) || days < 0 || days >= 2958466) return std::nullopt;
  // Whole seconds first, so a time that rounds up to midnight moves to the next day.
  const auto seconds = static_cast<std::int64_t>(std::llround(days * 86400.0));
  std::int64_t day = seconds / 86400;
  const std::int64_t in_day = seconds % 86400;
  using namespace std::chrono;
  sys_days epoch;
  if (date1904) {
    epoch = sys_days(year{1904} / January / 1);
  } else if (day < 60) {
    // Two epochs step around the missing day 60: day 59 from 31 December is 1900-02-28, and day 61
    // from 30 December is 1900-03-01. Day 0 gives 1899-12-31.
    epoch = sys_days(year{1899} / December / 31);
  } else if (day == 60) {
    return std::nullopt;
  } else {
    epoch = sys_days(year{1899} / December / 30);
  }
  const year_month_day date(epoch + std::chrono::days(day));
  // The first range check is not enough: rounding can carry the last day into year 10000, and the
  // 1904 epoch lies 1462 days later.
  if (static_cast<int>(date.year()) > 9999) return std::nullopt;
  return DateTime{static_cast<std::int32_t>(static_cast<int>(date.year())),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(in_day / 3600),
                  static_cast<unsigned>(in_day / 60 % 60),
                  static_cast<unsigned>(in_day % 60)};
}

}  // namespace zarnu::xlsx
