/*
 * Turns SQL text into an English phrase in up to three attempts: a table of fixed wrappers, then a
 * yes/no CASE, then a plain text clean-up that accepts anything. The first attempt that fits
 * decides the wording. The first two reduce the wrapped column to its bare words through
 * inner_col. The work is string matching with no SQL parsing, so an expression must be spelled as
 * the pattern is to get its phrase.
 */
#include "nl/readable.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "text/space.hpp"

namespace zarnu::nl {
namespace {

struct Shape {
  std::string_view prefix, suffix, before, after;  // the wording is before + column words + after
};

constexpr std::array<Shape, 8> shapes = {{
    {"split_part(", ", '@', 2)", "the part of ", " after @"},
    {"split_part(", ", ' ', 1)", "the first word of ", ""},
    {"regexp_extract(", ", '([^ ]+)$', 1)", "the last word of ", ""},
    {"year(", ")", "the year of ", ""},
    {"dayname(", ")", "the weekday of ", ""},
    {"length(", ")", "the length of ", ""},
    {"strftime(", ", '%Y-%m')", "the month of ", ""},
    {"'Q' || quarter(", ")", "the quarter of ", ""},
}};

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string general(std::string_view expr) {
  std::string s(expr);
  constexpr std::string_view cast = "TRY_CAST(", as_double = " AS DOUBLE)";
  // Each pass drops one cast, pairing the first opening with the first ending after it; an opening
  // with no ending stays as it is.
  for (;;) {
    const std::size_t open = s.find(cast);
    if (open == std::string::npos) break;
    const std::size_t close = s.find(as_double, open + cast.size());
    if (close == std::string::npos) break;
    s = s.substr(0, open) + s.substr(open + cast.size(), close - open - cast.size()) +
        s.substr(close + as_double.size());
  }
  replace_all(s, "NULLIF(", "(");
  replace_all(s, ", 0)", ")");
  std::erase(s, '"');
  replace_all(s, " * ", " \u00d7 ");
  replace_all(s, " / ", " \u00f7 ");
  replace_all(s, "_", " ");
  return s;
}

std::optional<std::string> yes_no(std::string_view e) {
  constexpr std::string_view head = "CASE WHEN ", tail = " THEN 'yes' ELSE 'no' END";
  if (e.size() < head.size() || !e.starts_with(head)) return std::nullopt;
  const std::size_t end = e.find(tail, head.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view cond = e.substr(head.size(), end - head.size());
  std::size_t at = cond.find(" > ");
  std::string_view word = "over";
  if (at == std::string_view::npos) {
    at = cond.find(" < ");
    word = "under";
  }
  // The spaces are part of both searches, so a condition with >= matches neither and is left to
  // general.
  if (at == std::string_view::npos) return std::nullopt;
  // The condition "unit_price" > 30 gives: yes where unit price is over 30, otherwise no.
  std::string out = "yes where " + inner_col(cond.substr(0, at)) + " is ";
  out += word;
  out += " ";
  out += cond.substr(at + 3);
  out += ", otherwise no";
  return out;
}

}  // namespace

std::string inner_col(std::string_view wrapped) {
  // Cast endings go before loose closing brackets: they end in a bracket themselves and would no
  // longer match without it.
  std::string_view s = text::trim_space(wrapped);
  while (s.starts_with("TRY_CAST(")) s.remove_prefix(9);
  while (s.ends_with(" AS DATE)")) s.remove_suffix(9);
  while (s.ends_with(" AS DOUBLE)")) s.remove_suffix(11);
  while (s.starts_with("trim(")) s.remove_prefix(5);
  while (s.ends_with(')')) s.remove_suffix(1);
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  std::string out(s);
  std::ranges::replace(out, '_', ' ');
  return out;
}

std::string readable_expr(std::string_view expr) {
  const std::string_view e = text::trim_space(expr);
  for (const Shape& shape : shapes) {
    // Keeps prefix and suffix from overlapping, which would make the length of the inside wrap
    // below zero.
    if (e.size() < shape.prefix.size() + shape.suffix.size()) continue;
    if (!e.starts_with(shape.prefix) || !e.ends_with(shape.suffix)) continue;
    const std::string_view inside =
        e.substr(shape.prefix.size(), e.size() - shape.prefix.size() - shape.suffix.size());
    std::string out(shape.before);
    out += inner_col(inside);
    out += shape.after;
    return out;
  }
  if (auto flag = yes_no(e)) return *flag;
  return general(e);
}

}  // namespace zarnu::nl
