/*
 * Turns a cell into text by visiting its variant, with one overload for each alternative. Numbers
 * go through number_text, and serials through serial_date and then date_text, falling back to
 * number_text when the serial has no date.
 */
#include "xlsx/cell.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "xlsx/serial_date.hpp"

namespace zarnu::xlsx {
namespace {

std::string_view error_name(ErrorName error) {
  switch (error) {
    case ErrorName::Div0:
      return "Div0";
    case ErrorName::NA:
      return "NA";
    case ErrorName::Name:
      return "Name";
    case ErrorName::Null:
      return "Null";
    case ErrorName::Num:
      return "Num";
    case ErrorName::Ref:
      return "Ref";
    case ErrorName::Value:
      return "Value";
    case ErrorName::GettingData:
      return "GettingData";
  }
  return "Value";
}

// Fixed-width digits written by hand: this runs for every date cell of a sheet.
char* put_digits(char* out, unsigned value, int width) {
  // Digits are filled from the right, zeros included, so 7 in width 2 gives "07". Digits beyond
  // the width would be lost, which is why date_text checks its ranges first.
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

std::string date_text(const DateTime& at) {
  if (at.year < 0 || at.year > 9999 || at.month > 99 || at.day > 99 || at.hour > 99 || at.minute > 99 ||
      at.second > 99) {
    char out[64];
    if (at.midnight())
      std::snprintf(out, sizeof out, "%04d-%02u-%02u", at.year, at.month, at.day);
    else
      std::snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u", at.year, at.month, at.day, at.hour, at.minute,
                    at.second);
    return out;
  }
  // Exactly the 19 characters of "2024-01-31 08:05:00", with no closing zero; the string is built
  // from the two pointers instead.
  char out[19];
  char* end = put_digits(out, static_cast<unsigned>(at.year), 4);
  *end++ = '-';
  end = put_digits(end, at.month, 2);
  *end++ = '-';
  end = put_digits(end, at.day, 2);
  if (!at.midnight()) {
    *end++ = ' ';
    end = put_digits(end, at.hour, 2);
    *end++ = ':';
    end = put_digits(end, at.minute, 2);
    *end++ = ':';
    end = put_digits(end, at.second, 2);
  }
  return std::string(out, end);
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Below 10^15 a whole double converts to an integer exactly, so 3.0 gives "3" and -0.0 gives
  // "0".
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<std::int64_t>(value));
  // Positional text can be long: the largest doubles have 309 digits, and the smallest need over
  // 320 places after the point. 400 holds both.
  char out[400];
  auto done = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed);
  return std::string(out, done.ptr);
}

std::string text(const Cell& cell) {
  struct Visit {
    std::string operator()(const Empty&) const { return ""; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return number_text(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const Text& v) const { return v.value; }
    std::string operator()(const IsoDateTime& v) const { return v.value; }
    std::string operator()(const IsoDuration& v) const { return v.value; }
    std::string operator()(ErrorName v) const { return "#" + std::string(error_name(v)); }
    std::string operator()(const Serial& v) const {
      auto at = serial_date(v.days, v.date1904);
      // Must fall back the same way as cell_kind, which calls such a serial Text.
      return at ? date_text(*at) : number_text(v.days);
    }
  };
  return std::visit(Visit{}, cell);
}

}  // namespace zarnu::xlsx
