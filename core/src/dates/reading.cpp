/*
 * Turns a way of reading dates into an ordered list of input patterns, and that list into SQL that
 * rewrites date texts. build sets the order, candidates keeps one list for each reading, and
 * format_sql wraps the quoted list in its expression. Order carries the meaning, since an
 * ambiguous date goes to the first pattern that fits.
 */
#include "dates/reading.hpp"

namespace zarnu::dates {
namespace {

std::vector<std::string> build(bool month_first) {
  const std::vector<std::string> short_mdy = {"%m/%d/%y", "%m-%d-%y"};
  const std::vector<std::string> short_dmy = {"%d/%m/%y", "%d-%m-%y"};
  const std::vector<std::string> unambiguous = {
      "%d-%b-%y", "%Y-%m-%d", "%Y/%m/%d", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M",
      "%d %b %Y", "%d-%b-%Y", "%d %B %Y", "%b %d %Y",          "%b %d, %Y",         "%B %d, %Y"};
  const std::vector<std::string> long_mdy = {"%m/%d/%Y", "%m/%d/%Y %H:%M", "%m/%d/%Y %H:%M:%S", "%m-%d-%Y", "%m.%d.%Y"};
  const std::vector<std::string> long_dmy = {"%d/%m/%Y", "%d/%m/%Y %H:%M", "%d/%m/%Y %H:%M:%S", "%d-%m-%Y", "%d.%m.%Y"};
  std::vector<std::string> out;
  const auto add = [&](const std::vector<std::string>& group) { out.insert(out.end(), group.begin(), group.end()); };
  // Both orders are listed, the preferred one first. With "mdy", 03/04/26 is read as March 4,
  // while 25/12/26 fails as month 25 and falls through to the day-first pattern.
  add(month_first ? short_mdy : short_dmy);
  add(month_first ? short_dmy : short_mdy);
  add(unambiguous);
  add(month_first ? long_mdy : long_dmy);
  add(month_first ? long_dmy : long_mdy);
  return out;
}

}  // namespace

bool reading_ok(std::string_view reading) {
  return reading == "dmy" || reading == "mdy";
}

const std::vector<std::string>& candidates(std::string_view reading) {
  // Each list is built once, on the first call, and lives until the program ends, so the returned
  // reference stays valid.
  static const std::vector<std::string> month_first = build(true);
  static const std::vector<std::string> day_first = build(false);
  return reading == "mdy" ? month_first : day_first;
}

std::string pattern_sql(std::string_view pattern) {
  std::string out = "'";
  for (const char c : pattern) {
    // A quote inside a SQL literal is written twice; a single one would end the literal early.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string candidate_sql(std::string_view reading) {
  std::string out = "[";
  bool first = true;
  for (const std::string& pattern : candidates(reading)) {
    if (!first) out += ", ";
    first = false;
    out += pattern_sql(pattern);
  }
  return out + "]";
}

// A cell that no pattern fits gives NULL, which passes through strftime and makes COALESCE fall
// back to expr. Only the pattern is quoted: expr goes in twice as it stands, so it must already be
// a complete SQL expression.
std::string format_sql(std::string_view expr, std::string_view reading, std::string_view pattern) {
  const std::string parsed = "try_strptime(" + std::string(expr) + ", " + candidate_sql(reading) + ")";
  return "COALESCE(strftime(" + parsed + ", " + pattern_sql(pattern) + "), " + std::string(expr) + ")";
}

}  // namespace zarnu::dates
