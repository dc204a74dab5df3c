// The readings a workbook cell is written by: plain numbers, money and year-first dates. Each accepts only
// what a spreadsheet keeps exactly, so a value it refuses is written as the text it is.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "exports/xlsx_export.hpp"

namespace zarnu::exports {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Holds for empty text too, so a caller for whom emptiness matters checks the length itself.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// Empty pieces are kept and there is at least one piece, so "1,,2" gives "1", "" and "2", and
// callers may read front() unchecked. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<int> two_digits(std::string_view text) {
  if (text.size() != 2 || !all_digits(text)) return std::nullopt;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

// Accepts an optional minus, digits and an optional fraction; a plus sign, an exponent, "5." and
// ".5" are refused. The text must pass these checks before from_chars sees it, because from_chars
// alone would also take forms such as "1e5" or "inf".
std::optional<double> xlsx_number(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('-')) body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
  if (whole.empty() || !all_digits(whole)) return std::nullopt;
  if (point != std::string_view::npos && (fraction.empty() || !all_digits(fraction))) return std::nullopt;
  // "007" stays text because its leading zeros would be lost as a number; "0" and "0.5" pass.
  if (whole.size() > 1 && whole.front() == '0') return std::nullopt;
  // Digits from the first non-zero one on, trailing zeros included: a spreadsheet keeps 15.
  std::size_t significant = 0;
  bool started = false;
  for (char c : body) {
    if (c == '.') continue;
    if (c != '0') started = true;
    if (started) ++significant;
  }
  // "1200" counts 4 digits and "0.0012" counts 2; a 16-digit identifier is refused and so keeps
  // its last digit as text.
  if (significant > 15) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Tries the plain reading first, then strips signs and white space, resolves the minus and the
// commas, and hands the rebuilt text back to xlsx_number. "($1,234.50)" becomes "(1,234.50)", then
// "-1234.50", and reads as -1234.5.
std::optional<double> xlsx_money(std::string_view text) {
  if (auto plain = xlsx_number(text)) return plain;
  // Most of these signs take several bytes in UTF-8, so they are matched as strings and skipped by
  // their full size.
  static constexpr std::string_view SIGNS[] = {"$", "\u20AC", "\u00A3", "\u00A5", "\u20B9"};
  std::string cleaned;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    bool sign = false;
    for (std::string_view s : SIGNS)
      if (text.substr(i).starts_with(s)) {
        i += s.size();
        sign = true;
        break;
      }
    if (sign) continue;
    cleaned.push_back(c);
    ++i;
  }
  std::string_view body = cleaned;
  bool negative = false;
  if (body.size() >= 2 && body.front() == '(' && body.back() == ')') {
    body = body.substr(1, body.size() - 2);
    negative = true;
  }
  // A minus inside brackets does not cancel them: "(-5)" reads as -5.
  if (body.starts_with('-')) {
    body.remove_prefix(1);
    negative = true;
  }
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  // The first group has 1 to 3 characters and the later ones exactly 3, so "12,34" is refused.
  // Letters in a group are caught by the final xlsx_number.
  if (whole.find(',') != std::string_view::npos) {
    const auto groups = split(whole, ',');
    if (groups.front().empty() || groups.front().size() > 3) return std::nullopt;
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return std::nullopt;
  }
  std::string rebuilt = negative ? "-" : "";
  for (char c : whole)
    if (c != ',') rebuilt.push_back(c);
  if (point != std::string_view::npos) {
    const std::string_view fraction = body.substr(point + 1);
    if (fraction.empty() || !all_digits(fraction)) return std::nullopt;
    rebuilt += '.';
    rebuilt += fraction;
  }
  return xlsx_number(rebuilt);
}

// Gives year, month, day, hour, minute and second, with zeros for a missing time: "2024/03/05
// 14:30" gives 2024, 3, 5, 14, 30, 0. The day is only checked against 31, so "2023-02-30" passes
// here and the caller must check the calendar.
std::optional<std::array<int, 6>> xlsx_date(std::string_view text) {
  if (text.ends_with('Z')) text.remove_suffix(1);
  const std::size_t cut = text.find_first_of("T ");
  const std::string_view date = text.substr(0, cut);
  const auto dash = date.find('-') != std::string_view::npos;
  const auto pieces = split(date, dash ? '-' : '/');
  if (pieces.size() != 3 || pieces[0].size() != 4 || !all_digits(pieces[0])) return std::nullopt;
  const auto month = two_digits(pieces[1]);
  const auto day = two_digits(pieces[2]);
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  std::array<int, 6> out{std::stoi(std::string(pieces[0])), *month, *day, 0, 0, 0};
  if (cut == std::string_view::npos) return out;
  const auto time = split(text.substr(cut + 1), ':');
  if (time.size() < 2 || time.size() > 3) return std::nullopt;
  // The limits are exclusive, and each piece must be two digits, so "24:00" and seconds with a
  // fraction are refused.
  const int limits[] = {24, 60, 60};
  for (std::size_t i = 0; i < time.size(); ++i) {
    const auto part = two_digits(time[i]);
    if (!part || *part >= limits[i]) return std::nullopt;
    out[3 + i] = *part;
  }
  return out;
}

}  // namespace zarnu::exports
