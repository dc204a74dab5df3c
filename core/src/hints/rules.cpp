/*
 * Turns the wording of a data rule into a comparison that finds the rows breaking it, and reads a
 * pivot request into hints. Rule phrases are tried from negative values through upper and lower
 * limits to contains wording, and the first that yields a value ends the search. For a pivot,
 * mentioned picks the columns and placed puts them in text order; that order, the word "by" and
 * the numeric columns then settle the roles.
 */
#include "hints/rules.hpp"

#include <algorithm>
#include <array>

#include "hints/decimal.hpp"
#include "hints/phrases.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::hints {

namespace {

constexpr std::array<std::string_view, 8> never_negative = {
    "can't be negative",     "cannot be negative",   "must be positive",  "should not be negative",
    "shouldn't be negative", "must not be negative", "never be negative", "can not be negative"};
constexpr std::array<std::string_view, 15> maximum = {
    "can't be more than ", "cannot be more than ",    "can't exceed ",    "cannot exceed ",
    "must be under ",      "must be less than ",      "must be below ",   "should not be over ",
    "should not exceed ",  "must be at most ",        "can't be over ",   "cannot be over ",
    "must not exceed ",    "shouldn't be more than ", "shouldn't exceed "};
constexpr std::array<std::string_view, 11> minimum = {
    "must be at least ", "can't be less than ", "cannot be less than ",   "must be over ",
    "must be above ",    "should be at least ", "can't be under ",        "cannot be under ",
    "can't be below ",   "must not be below ",  "shouldn't be less than "};
constexpr std::array<std::string_view, 5> must_not_contain = {"must not contain ", "can't contain ", "cannot contain ",
                                                              "should not contain ", "shouldn't contain "};
constexpr std::array<std::string_view, 5> must_contain = {"must contain ", "should contain ", "must include ",
                                                          "should include ", "must have "};

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The amount right after the phrase: currency signs skipped, thousands commas dropped, "k" read
// as thousands. A run without a digit ("...") is no amount.
std::optional<std::string> amount_after(std::string_view low, std::size_t at) {
  std::size_t i = at;
  while (i < low.size()) {
    const text::Char c = text::decode(low, i);
    if (!text::is_space(c.code)) break;
    i += c.size;
  }
  // The signs are compared as decoded characters because € and £ take more than one byte in UTF-8.
  while (i < low.size()) {
    const text::Char c = text::decode(low, i);
    if (c.code != U'$' && c.code != U'€' && c.code != U'£') break;
    i += c.size;
  }
  std::string run;
  while (i < low.size() && (digit(low[i]) || low[i] == ',' || low[i] == '.')) {
    if (low[i] != ',') run.push_back(low[i]);
    ++i;
  }
  if (std::ranges::none_of(run, digit)) return std::nullopt;
  // The callers pass lower-cased text, so "2.5K" arrives as "2.5k" and gives 2500.
  if (i < low.size() && low[i] == 'k') {
    const auto value = nl::read_number(run);
    return value ? shortest_decimal(*value * 1000) : "0";
  }
  return run;
}

// A phrase without an amount behind it does not end the search: in "must be under review and must
// be below 50" the first gives none and the second gives 50.
std::optional<std::string> bound(std::string_view low, std::span<const std::string_view> phrases) {
  for (std::string_view p : phrases) {
    const std::size_t at = low.find(p);
    if (at == std::string_view::npos) continue;
    if (auto amount = amount_after(low, at + p.size())) return amount;
  }
  return std::nullopt;
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

std::size_t word_count(std::string_view s) {
  std::size_t n = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    const text::Char c = text::decode(s, i);
    const bool space = text::is_space(c.code);
    if (!space && !in_word) ++n;
    in_word = !space;
    i += c.size;
  }
  return n;
}

// The short text after a contains phrase, without closing punctuation, quotes or " in it".
std::optional<std::string> contained(std::string_view request, std::string_view low, Phrases phrases) {
  const auto tail = after(request, low, phrases);
  if (!tail) return std::nullopt;
  std::string_view v = text::trim_space(tail->text);
  while (!v.empty() && (v.back() == '.' || v.back() == '!' || v.back() == '?')) v.remove_suffix(1);
  v = text::trim_space(trim_quotes(text::trim_space(v)));
  if (v.ends_with(" in it")) v = text::trim_space(v.substr(0, v.size() - 6));
  // Four words or more are no value to look for: "more than one blank cell" gives none.
  if (v.empty() || word_count(v) >= 4) return std::nullopt;
  return std::string(v);
}

// column points into the list handed to placed, so that list must outlive the result. at is a byte
// offset in the lower-cased request.
struct Placed {
  const std::string* column;
  std::string normal;
  std::size_t at;
  bool direct;  // its name itself stands in the text, not only a plural of it
};

// A column found neither by its name nor by a plural is left out, so the result can be shorter
// than columns, or empty.
std::vector<Placed> placed(std::string_view request, std::string_view lower, const std::vector<std::string>& columns) {
  std::vector<Placed> out;
  for (const auto& c : columns) {
    std::string n = nl::norm(c);
    // This is a plain substring search, so "regions" still counts as a direct hit for "region".
    // "categories" does not contain "category" and is left to the plural search below.
    if (const std::size_t at = lower.find(n); at != std::string_view::npos) {
      out.push_back({&c, std::move(n), at, true});
      continue;
    }
    for (std::size_t i = 0; i < request.size();) {
      const text::Char ch = text::decode(request, i);
      if (!text::is_alphanumeric(ch.code)) {
        i += ch.size;
        continue;
      }
      const std::size_t start = i;
      while (i < request.size()) {
        const text::Char r = text::decode(request, i);
        if (!text::is_alphanumeric(r.code)) break;
        i += r.size;
      }
      const std::string run = nl::norm(request.substr(start, i - start));
      const auto forms = singulars(run);
      if (std::ranges::find(forms, n) == forms.end()) continue;
      if (const std::size_t at = lower.find(run); at != std::string_view::npos)
        out.push_back({&c, std::move(n), at, false});
      break;
    }
  }
  // parse_pivot hands out roles by this text order. Columns at the same offset keep the order they
  // came in.
  std::ranges::stable_sort(out, {}, &Placed::at);
  return out;
}

// agg holds a view, not a copy, so word must be static text like the literals passed here. An
// aggregate set earlier stands.
void unless_set(Word& agg, std::string_view word) {
  if (!agg) agg = word;
}

}  // namespace

// The operator describes the bad rows, the reverse of the wording: "can't be more than 100" gives
// gt 100, "must be at least 5" gives lt 5 and "must contain x" gives not_contains x.
std::optional<Rule> rule_of(std::string_view request) {
  const std::string low = text::lower_each(request);
  if (std::ranges::any_of(never_negative, [&](std::string_view p) { return low.find(p) != std::string::npos; }))
    return Rule{"lt", "0"};
  if (auto v = bound(low, maximum)) return Rule{"gt", std::move(*v)};
  if (auto v = bound(low, minimum)) return Rule{"lt", std::move(*v)};
  if (auto v = contained(request, low, must_not_contain)) return Rule{"contains", std::move(*v)};
  if (auto v = contained(request, low, must_contain)) return Rule{"not_contains", std::move(*v)};
  return std::nullopt;
}

void parse_pivot(std::string_view request, std::string_view lower, const nl::Schema& schema, Hints& hints) {
  const auto candidates = mentioned(request, schema);
  if (candidates.empty()) return;
  const auto cols = placed(request, lower, candidates);

  if (const std::size_t by = lower.find(" by "); by != std::string_view::npos) {
    std::vector<const Placed*> before, after;
    for (const auto& c : cols) {
      if (!c.direct) continue;
      (c.at < by ? before : after).push_back(&c);
    }
    // "revenue by region and year" gives measure revenue, col region, second year and sum; "region
    // by year" gives col region, second year and count. A split that fits none of the three cases
    // sets nothing.
    if (!before.empty() && after.size() >= 2) {
      hints.measure = *before[0]->column;
      hints.col = *after[0]->column;
      hints.second = *after[1]->column;
      unless_set(hints.agg, "sum");
    } else if (before.size() == 1 && after.size() == 1) {
      hints.col = *before[0]->column;
      hints.second = *after[0]->column;
      unless_set(hints.agg, "count");
    } else if (before.empty() && after.size() >= 2) {
      hints.col = *after[0]->column;
      hints.second = *after[1]->column;
      unless_set(hints.agg, "count");
    }
    // A request with " by " ends here even when nothing was set; the reading by number of columns
    // is not tried.
    return;
  }

  if (cols.size() == 1) {
    hints.col = *cols[0].column;
  } else if (cols.size() == 2) {
    hints.col = *cols[0].column;
    hints.second = *cols[1].column;
    unless_set(hints.agg, "count");
  } else if (cols.size() >= 3) {
    // The first numeric column in text order becomes the measure wherever it stands: "region,
    // amount, year" with only amount numeric gives measure amount, col region and second year.
    // With no numeric column the third one is the measure and agg is left as it was.
    const auto number = std::ranges::find_if(cols, [&](const Placed& c) { return schema.numeric.contains(*c.column); });
    if (number == cols.end()) {
      hints.col = *cols[0].column;
      hints.second = *cols[1].column;
      hints.measure = *cols[2].column;
      return;
    }
    hints.measure = *number->column;
    std::vector<const Placed*> rest;
    for (const auto& c : cols)
      if (&c != &*number) rest.push_back(&c);
    // Three or more columns less the measure leave at least two, so both look-ups are in range.
    hints.col = *rest[0]->column;
    hints.second = *rest[1]->column;
    unless_set(hints.agg, "sum");
  }
}

}  // namespace zarnu::hints
