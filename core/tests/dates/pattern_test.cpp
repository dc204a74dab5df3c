/*
 * Pins the exact sentence valid_pattern returns for a refused pattern; an empty optional means the
 * pattern is accepted. Some inputs break several rules at once, so the table also fixes which
 * check speaks first. The second test asks three smaller questions: whether dates written with a
 * pattern sort as text, whether a pattern shows a time, and whether a reading word is known.
 */
#include "dates/pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dates/reading.hpp"

namespace zarnu::dates {
namespace {

// Expected for %-Q as well: an unknown letter is reported without its dash, so no_dash applies
// only to letters that are pieces on their own.
constexpr const char* UNKNOWN_Q =
    "I do not understand %Q in that pattern. Use pieces like %Y for the year, %m for the month and %d for the day.";
constexpr const char* NO_PIECES = "That pattern has no date pieces in it. Add something like %Y for the year.";

std::string no_dash(char piece) {
  return std::string("I do not understand %-") + piece +
         " in that pattern. Only the number pieces d, m, y, H, I, M and S can drop their leading zero with -.";
}

// The literal arrives with its quotes and escapes already written, so a line break is expected as
// backslash n and cannot split the sentence.
std::string cannot(const std::string& literal) {
  return "A date pattern cannot contain " + literal + ". Use letters, digits, spaces and - / . , :";
}

TEST(ValidPattern, SentencesInOrderOfChecks) {
  // Has no date piece either, so the length sentence expected for it proves that length is checked
  // before pieces.
  const std::string long_ok(65, 'a');
  const std::string sixty_four = "%Y" + std::string(62, 'x');
  // 64 characters of which some take two bytes: counted as characters, then refused for the character.
  std::string wide = "%Y";
  // Ends at 64 characters in 126 bytes; a limit counted in bytes would give the length sentence
  // instead.
  for (int i = 0; i < 62; ++i) wide += "\xC3\xA9";
  const struct {
    std::string pattern;
    std::optional<std::string> want;
  } cases[] = {
      {"  %d %b %Y  ", std::nullopt},
      {" ", "Type a pattern, such as %d %b %Y."},
      {"", "Type a pattern, such as %d %b %Y."},
      {long_ok, "That pattern is longer than 64 characters, which is more than a date needs."},
      {sixty_four, std::nullopt},
      {wide, cannot("'\xC3\xA9'")},
      {"%H:%M", std::nullopt},
      {"Y-m-d", NO_PIECES},
      {"%%", NO_PIECES},
      {"%Q", UNKNOWN_Q},
      {"%-Q", UNKNOWN_Q},
      {"%Y%", "That pattern ends in a stray %. Follow it with a piece such as Y, m or d."},
      {"%Y %-", "That pattern ends in a stray %-. Follow it with a piece such as I or d."},
      {"%Y#%m", cannot("'#'")},
      {"%d.%m.%Y (T)", std::nullopt},
      {"[%Y_%m_%d], %-I:%M:%S %p %B %y", std::nullopt},
      // The engine takes - only before number pieces.
      {"%-d/%-m/%-y %-H:%-M:%-S", std::nullopt},
      {"%d %-B %Y", no_dash('B')},
      {"%d %-b %Y", no_dash('b')},
      {"%-Y", no_dash('Y')},
      {"%-I %-p", no_dash('p')},
      {"%Y'%m", cannot("'\\''")},
      {"%Y\\%m", cannot("'\\\\'")},
      {"%Y\t%m", cannot("'\\t'")},
      {"%Y\n%m", cannot("'\\n'")},
      {std::string("%Y\x01%m"), cannot("'\\u{1}'")},
      {"%Y\"%m", cannot("'\"'")},
      {"%Y\xE2\x80\x93%m", cannot("'\xE2\x80\x93'")},
      // Characters that would not show are written by number: a no-break space would
      // read as an allowed blank, a zero-width space or a lone combining mark as nothing.
      {"%Y\xC2\xA0%m", cannot("'\\u{a0}'")},
      {"%Y\xE2\x80\x8B%m", cannot("'\\u{200b}'")},
      {"%Y\xCC\x81%m", cannot("'\\u{301}'")},
      {"%Y\xE2\x80\xA8%m", cannot("'\\u{2028}'")},
      {"%Y\x7F%m", cannot("'\\u{7f}'")},
      {"%\xC3\xA9",
       "I do not understand %\xC3\xA9 in that pattern. Use pieces like %Y for the year, %m for the month "
       "and %d for the day."},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_pattern(c.pattern), c.want) << c.pattern;
}

TEST(PatternTests, SortingTimeAndReadingWords) {
  EXPECT_TRUE(text_sorts_right("%Y"));
  EXPECT_TRUE(text_sorts_right("%Y-%m-%d"));
  // Two digits lose the century: 2000 becomes 00 and sorts before 1999 as 99.
  EXPECT_FALSE(text_sorts_right("%y-%m"));
  EXPECT_FALSE(text_sorts_right("%"));
  // 1 February, 01/02/2026, would sort before 2 January, 02/01/2026.
  EXPECT_FALSE(text_sorts_right("%d/%m/%Y"));

  // The two percent signs pair up as a literal one, leaving H as plain text.
  EXPECT_FALSE(has_time("%%H"));
  EXPECT_TRUE(has_time("%-I"));
  EXPECT_TRUE(has_time("%Y %p"));
  // After the first pair, the third percent sign starts a real %M.
  EXPECT_TRUE(has_time("%%%M"));
  EXPECT_FALSE(has_time("%Y-%m-%d"));
  EXPECT_FALSE(has_time("%-"));

  for (const char* ok : {"dmy", "mdy"}) EXPECT_TRUE(reading_ok(ok)) << ok;
  for (const char* bad : {"DMY", "dm", "ymd", "dmy ", " mdy", ""}) EXPECT_FALSE(reading_ok(bad)) << bad;
}

}  // namespace
}  // namespace zarnu::dates
