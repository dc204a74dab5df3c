/*
 * Checks, mostly with tables of cases, how strftime-like date patterns are used in two directions:
 * excel_num_format turns one into an Excel number format, and parse_with reads text by one. The
 * two treat a bad pattern differently: the first drops an unknown or unfinished specifier, while
 * the second refuses the text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dates/excel.hpp"
#include "dates/parse.hpp"

namespace zarnu::dates {
namespace {

TEST(ExcelNumFormat, PiecesAndEscapes) {
  // Slash, hyphen, colon, comma, dot and space pass through as they are, while other literals get
  // a backslash so that Excel does not read them as codes. A two-byte UTF-8 character gets one
  // backslash before both bytes.
  const struct {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"%d/%m/%Y", "dd/mm/yyyy"},
      {"%Y-%m-%dT%H:%M:%S", "yyyy-mm-dd\\Thh:mm:ss"},
      {"%d/%m/%Y %-I:%M %p", "dd/mm/yyyy h:mm AM/PM"},
      {"%-d %B %y, %b", "d mmmm yy, mmm"},
      {"%-m.%I", "m.hh"},
      // Only the month, day and hour drop their padding; minutes keep "mm" so they never read as a month.
      {"%-H:%-M:%-S %-Y %-y %-B %-b %-p", "h:mm:ss yyyy yy mmmm mmm AM/PM"},
      {"%Y%%%m", "yyyymm"},
      {"%Y %Q!", "yyyy \\!"},
      {"%Y (%m)", "yyyy \\(mm\\)"},
      {"%Y\xC3\xA9", "yyyy\\\xC3\xA9"},
      {"%Y%", "yyyy"},
      {"%Y%-", "yyyy"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(excel_num_format(c.pattern), c.want) << c.pattern;
}

TEST(Digits, OneToMaxDigits) {
  // The second number is the position after the last digit read: from 1 in "x123", two digits give
  // 12 and end at 3.
  EXPECT_EQ(digits("2026-", 0, 4), (std::pair<std::uint32_t, std::size_t>{2026, 4}));
  EXPECT_EQ(digits("x123", 1, 2), (std::pair<std::uint32_t, std::size_t>{12, 3}));
  EXPECT_EQ(digits("a1", 0, 2), std::nullopt);
  EXPECT_EQ(digits("1", 1, 2), std::nullopt);
}

TEST(ParseWith, ReadsAndRefuses) {
  const auto at = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return DateTime{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),  static_cast<std::uint8_t>(d),
                    static_cast<std::uint8_t>(h),  static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
  };
  // A year is required, but a missing month or day becomes 1 and a missing time 0. Two-digit years
  // turn at 69: 68 is 2068, 69 is 1969. On the 12-hour clock 12 AM is 0 and 1 pm is 13, and PM
  // without an hour changes nothing. The day is not checked against the month's length, so 31
  // February is returned as read.
  const struct {
    const char* text;
    const char* pattern;
    std::optional<DateTime> want;
  } cases[] = {
      {"5 September 2026", "%d %B %Y", at(2026, 9, 5)},
      {"5 Sept 2026", "%d %B %Y", std::nullopt},
      {"Sep 5 2026", "%b %d %Y", at(2026, 9, 5)},
      {"SEP 05 2026", "%b %d %Y", at(2026, 9, 5)},
      {"2026-02-31", "%Y-%m-%d", at(2026, 2, 31)},
      {"2026-13-01", "%Y-%m-%d", std::nullopt},
      {"1/2/68", "%m/%d/%y", at(2068, 1, 2)},
      {"1/2/69", "%m/%d/%y", at(1969, 1, 2)},
      {"1/2/70", "%m/%d/%y", at(1970, 1, 2)},
      {"2026 12 AM", "%Y %I %p", at(2026, 1, 1, 0)},
      {"2026 12 PM", "%Y %I %p", at(2026, 1, 1, 12)},
      {"2026 1 pm", "%Y %-I %p", at(2026, 1, 1, 13)},
      {"2026 13 PM", "%Y %I %p", std::nullopt},
      {"2026 0 AM", "%Y %I %p", std::nullopt},
      {"2026 PM", "%Y %p", at(2026, 1, 1)},
      {"2026 XM", "%Y %p", std::nullopt},
      {"2026 P", "%Y %p", std::nullopt},
      {"10/09", "%d/%m", std::nullopt},
      {"  2026-09-10T14:30:00\n", "%Y-%m-%dT%H:%M:%S", at(2026, 9, 10, 14, 30, 0)},
      {"10/09/2026 2:30 PM", "%d/%m/%Y %-I:%M %p", at(2026, 9, 10, 14, 30)},
      {"2026-09-10 extra", "%Y-%m-%d", std::nullopt},
      {"2026-9", "%Y-%m-%d", std::nullopt},
      {"0000", "%Y", std::nullopt},
      {"2026 24:00", "%Y %H:%M", std::nullopt},
      {"2026 23:60", "%Y %H:%M", std::nullopt},
      {"50% 2026", "50%% %Y", at(2026, 1, 1)},
      {"2026", "%Y%", std::nullopt},
      {"2026", "%Y%-", std::nullopt},
      {"2026 x", "%Y %Q", std::nullopt},
      {"2026", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_with(c.text, c.pattern), c.want) << c.text << " / " << c.pattern;
}

}  // namespace
}  // namespace zarnu::dates
