/*
 * Pins down how single cell texts are read as numbers, money amounts and dates, and how sheets are
 * named. The reading tests each walk a table that pairs a text with its exact value, or with
 * nullopt when the text must not be read as that kind.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "exports/xlsx_export.hpp"

namespace zarnu::exports {
namespace {

TEST(XlsxReadings, PlainNumbersAreOnlyThoseASpreadsheetKeepsExactly) {
  // The limit is 15 digits: 1234567890.12345 has 10 + 5 and is read, while 1234567890.123450 has
  // 16 and is refused although its last digit is a zero. The zero before the point in
  // 0.000000000000001 does not count. Leading zeros as in 007 are refused because a number would
  // lose them.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"0.5", 0.5},
      {"-0", -0.0},
      {"7", 7},
      {"-12.25", -12.25},
      {"123456789012345", 123456789012345.0},
      {"0.000000000000001", 1e-15},
      {"1234567890.12345", 1234567890.12345},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"007", std::nullopt},
      {"00.5", std::nullopt},
      {"+5", std::nullopt},
      {"1e5", std::nullopt},
      {"1234567890123456", std::nullopt},
      {"1234567890.123450", std::nullopt},
      {".5", std::nullopt},
      {"5.", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 5", std::nullopt},
      {"--5", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(xlsx_number(text), want);
  }
}

TEST(XlsxReadings, MoneyTakesSignsGroupsAndNegatives) {
  // Groups after the first need exactly three digits, so 1,23 and 1234,567 are refused.
  // Parentheses negate: (1,234.50) loses its comma and becomes -1234.5. The symbol may stand
  // before or after the amount, and the minus on either side of a leading symbol.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"(1,234.50)", -1234.5},
      {"$ 1 234", 1234},
      {"-$5", -5},
      {"\u20AC1,234,567", 1234567},
      {"\u00A3 12.5", 12.5},
      {"12 \u00A5", 12},
      {"\u20B9-3", -3},
      {"7", 7},
      {"1,23", std::nullopt},
      {"12,3456", std::nullopt},
      {"1234,567", std::nullopt},
      {",123", std::nullopt},
      {".50", std::nullopt},
      {"1.", std::nullopt},
      {"1.5x", std::nullopt},
      {"()", std::nullopt},
      {"$", std::nullopt},
      {"007", std::nullopt},
      {"USD 5", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(xlsx_money(text), want);
  }
}

TEST(XlsxReadings, DatesAreYearFirstWithTwoDigitTimeParts) {
  using Parts = std::array<int, 6>;
  // Parts that are not given become 0, so 14:05 has 0 seconds. Both date separators must be the
  // same, and an hour needs its minutes.
  const std::vector<std::pair<std::string, std::optional<Parts>>> cases = {
      {"2026-09-10", Parts{2026, 9, 10, 0, 0, 0}},
      {"2026/09/10 14:05", Parts{2026, 9, 10, 14, 5, 0}},
      {"2026-09-10T14:05:00Z", Parts{2026, 9, 10, 14, 5, 0}},
      {"2026-09-10 23:59:59", Parts{2026, 9, 10, 23, 59, 59}},
      {"10/09/2026", std::nullopt},
      {"2026-9-10", std::nullopt},
      {"2026-09-10 14:05:00.5", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-09-32", std::nullopt},
      {"2026-09-10 24:00", std::nullopt},
      {"2026-09-10 14", std::nullopt},
      {"2026-09-10 ", std::nullopt},
      {"2026-09/10", std::nullopt},
      {"2026-09-10ZZ", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(xlsx_date(text), want);
  }
}

TEST(XlsxReadings, SheetNames) {
  // The first argument counts from zero and the second is the number of sheets: (9, 10) gives Data
  // 10. With one sheet or none there is no number.
  EXPECT_EQ(sheet_name(0, 0), "Data");
  EXPECT_EQ(sheet_name(0, 1), "Data");
  EXPECT_EQ(sheet_name(0, 2), "Data 1");
  EXPECT_EQ(sheet_name(9, 10), "Data 10");
}

}  // namespace
}  // namespace zarnu::exports
