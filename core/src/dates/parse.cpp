/*
 * Reads a date by walking the pattern and the trimmed text side by side. The position at moves on
 * with each literal or piece that matches, and the first mismatch gives none. Fields collect in
 * local variables, and the 12-hour clock and the ranges are settled only after the walk, so the
 * pieces may come in any order.
 */
#include "dates/parse.hpp"

#include <array>

#include "text/case.hpp"
#include "text/space.hpp"

namespace zarnu::dates {
namespace {

// Kept in lower case because same_letters lowers only the text, not the word it compares with.
constexpr std::array<std::string_view, 12> MONTHS = {"january",   "february", "march",    "april",
                                                     "may",       "june",     "july",     "august",
                                                     "september", "october",  "november", "december"};

// Needs at <= text.size(), since the unsigned subtraction would otherwise wrap, and a word in
// lower case.
bool same_letters(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (text::ascii_lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// The month a name at the position spells (full or its first three letters) and the length read.
std::optional<std::pair<int, std::size_t>> month_name(std::string_view text, std::size_t at, bool full) {
  // The first three letters differ for all twelve months, so the order of the search does not
  // matter. The short form reads just "sep" from "September" and leaves "tember" for the rest of
  // the pattern to match.
  for (std::size_t i = 0; i < MONTHS.size(); ++i) {
    const std::string_view word = full ? MONTHS[i] : MONTHS[i].substr(0, 3);
    if (same_letters(text, at, word)) return std::pair{static_cast<int>(i) + 1, word.size()};
  }
  return std::nullopt;
}

}  // namespace

// The second value is a position in the text, not a length as in month_name: "2026-09" from 0 with
// max 4 gives 2026 and 4. Nothing checks for overflow, so max must stay at nine or less;
// parse_with passes 2 or 4.
std::optional<std::pair<std::uint32_t, std::size_t>> digits(std::string_view text, std::size_t at, std::size_t max) {
  std::uint32_t value = 0;
  std::size_t end = at;
  while (end < text.size() && end - at < max && text[end] >= '0' && text[end] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(text[end] - '0');
    ++end;
  }
  if (end == at) return std::nullopt;
  return std::pair{value, end};
}

std::optional<DateTime> parse_with(std::string_view raw, std::string_view pattern) {
  const std::string_view text = text::trim_space(raw);
  if (pattern.empty()) return std::nullopt;
  // A field the pattern lacks keeps its value from here, so "%Y-%m" gives midnight on the first of
  // the month. The year has no usable default, hence have_year.
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool have_year = false, have_hour12 = false, pm = false;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') {
      if (at >= text.size() || text[at] != pattern[p]) return std::nullopt;
      ++at;
      continue;
    }
    if (++p >= pattern.size()) return std::nullopt;
    if (pattern[p] == '%') {
      if (at >= text.size() || text[at] != '%') return std::nullopt;
      ++at;
      continue;
    }
    // The dash is skipped without effect, because digits accepts a number with or without its
    // leading zero.
    if (pattern[p] == '-' && ++p >= pattern.size()) return std::nullopt;
    const char piece = pattern[p];
    const auto number = [&](std::size_t max, int& into) {
      const auto read = digits(text, at, max);
      if (!read) return false;
      into = static_cast<int>(read->first);
      at = read->second;
      return true;
    };
    switch (piece) {
      case 'Y':
        // The limit on digits is what splits numbers with nothing between them: "%Y%m%d" reads
        // 20260910 as 2026, 09 and 10.
        if (!number(4, year)) return std::nullopt;
        have_year = true;
        break;
      case 'y':
        if (!number(2, year)) return std::nullopt;
        // With the pivot at 69, 68 becomes 2068 and 69 becomes 1969.
        year += year < TWO_DIGIT_YEAR_PIVOT ? 2000 : 1900;
        have_year = true;
        break;
      case 'm':
        if (!number(2, month)) return std::nullopt;
        break;
      case 'd':
        if (!number(2, day)) return std::nullopt;
        break;
      case 'H':
        if (!number(2, hour)) return std::nullopt;
        break;
      case 'I':
        if (!number(2, hour)) return std::nullopt;
        have_hour12 = true;
        break;
      case 'M':
        if (!number(2, minute)) return std::nullopt;
        break;
      case 'S':
        if (!number(2, second)) return std::nullopt;
        break;
      case 'B':
      case 'b': {
        const auto name = month_name(text, at, piece == 'B');
        if (!name) return std::nullopt;
        month = name->first;
        at += name->second;
        break;
      }
      case 'p':
        if (same_letters(text, at, "am")) {
          pm = false;
        } else if (same_letters(text, at, "pm")) {
          pm = true;
        } else {
          return std::nullopt;
        }
        at += 2;
        break;
      default:
        return std::nullopt;
    }
  }
  // Text left after the last piece is a mismatch, so "2026-09-10 14:30" does not pass as
  // "%Y-%m-%d".
  if (at != text.size() || !have_year) return std::nullopt;
  if (have_hour12) {
    if (hour < 1 || hour > 12) return std::nullopt;
    // Twelve counts as zero before the afternoon is added: 12 AM gives 0, 12 PM gives 12 and 2 PM
    // gives 14.
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
  }
  // This has to come before the casts below, which would silently cut a larger number down to 8 or
  // 16 bits.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  return DateTime{static_cast<std::uint16_t>(year),  static_cast<std::uint8_t>(month),
                  static_cast<std::uint8_t>(day),    static_cast<std::uint8_t>(hour),
                  static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

}  // namespace zarnu::dates
