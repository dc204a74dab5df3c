#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One cell's value as a workbook reader gives it, its text and the kind it gives its column.
namespace zarnu::xlsx {

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Text {
  std::string value;
  bool operator==(const Text&) const = default;
};
// A date and time written as ISO 8601 text in the file.
struct IsoDateTime {
  std::string value;
  bool operator==(const IsoDateTime&) const = default;
};
// A duration written as ISO 8601 text in the file.
struct IsoDuration {
  std::string value;
  bool operator==(const IsoDuration&) const = default;
};
enum class ErrorName { Div0, NA, Name, Null, Num, Ref, Value, GettingData };
// A number in a date or time style: a day count of the workbook's date system.
struct Serial {
  double days;
  bool date1904 = false;
  bool operator==(const Serial&) const = default;
};

using Cell = std::variant<Empty, std::int64_t, double, bool, Text, IsoDateTime, IsoDuration, ErrorName, Serial>;

// The text of a number: whole digits when it has no fraction and its magnitude is below 10^15,
// otherwise the shortest positional text that reads back as the same number.
std::string number_text(double value);

// The cell's text as it is staged: the empty text for an empty cell.
std::string text(const Cell& cell);

}  // namespace zarnu::xlsx
