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

std::string date_text(const DateTime& at) {
  char out[32];
  if (at.midnight())
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", at.year, at.month, at.day);
  else
    std::snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u", at.year, at.month, at.day, at.hour, at.minute,
                  at.second);
  return out;
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<std::int64_t>(value));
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
      return at ? date_text(*at) : number_text(v.days);
    }
  };
  return std::visit(Visit{}, cell);
}

}  // namespace zarnu::xlsx
