/*
 * Cuts a typed request into steps and judges from its wording whether it is a question and whether
 * a query suits it. The splitter turns newlines, semicolons and joining phrases into one cut byte,
 * then cleans each piece and splits it at commas only where every part opens with a known verb.
 * The query decision starts from the action in the hints and, for charts and summaries, rests on
 * how many columns the request names. The only shared state is constant tables; the text helpers
 * return views into their input, which must outlive them.
 */
#include "interpret/steps.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "hints/classify.hpp"
#include "hints/phrases.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::nl {

namespace {

// Longer separators first: ", and then " must win over the " then " inside it.
constexpr std::array<std::string_view, 9> separators = {", and then ", " and then ", ", then ",
                                                        " then ",      " after that ", ", and also ",
                                                        ", next ",     " next, ",      ", and "};

// Compared whole with a lowered first word, so entries must be lower case, and "sorting" does not
// count as "sort".
constexpr std::array<std::string_view, 48> step_verbs = {
    "add",    "extract", "pull",    "flag",    "tag",    "sort",    "filter", "show",   "highlight", "colour",
    "color",  "make",    "remove",  "trim",    "fix",    "chart",   "plot",   "freeze", "format",    "keep",
    "hide",   "put",     "total",   "create",  "split",  "rename",  "replace", "change", "convert",  "turn",
    "clean",  "tidy",    "dedupe",  "delete",  "drop",   "mark",    "paint",  "find",   "group",     "pivot",
    "merge",  "fill",    "export",  "undo",    "strip",  "band",    "unfreeze", "order"};

// The closing space makes each opener match whole words: "what is left" matches "what ", while
// "whatever is left" does not.
constexpr std::array<std::string_view, 12> question_openers = {
    "who ",   "what ",      "which ",      "whose ",    "when ",     "where ",
    "how many ", "how much ", "is there ", "are there ", "list the ", "give me the "};

// Looked up only after find, filter, chart and summarize have returned, so adding one of those
// here would change nothing.
constexpr std::array<std::string_view, 34> never_queried = {
    "scan",      "tidy",       "rule",      "sql",         "stack",        "batch",        "notes",
    "unmask",    "rename",     "format",    "freeze",      "compare",      "rejects",      "delrows",
    "similar",   "groupby",    "unpivot",   "xsearch",     "quality",      "timeline",     "clear_sort",
    "rogue",     "total",      "fix_rogue", "highlight",   "splitfile",    "matchfile",    "neardupes",
    "recipe_save", "certificate", "smart_chart", "session_save", "session_open", "recipe_apply"};

constexpr char cut_mark = '\x01';

// Splits on white space by decoded character, not by byte, so a space of several bytes also parts
// two words.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    while (start < s.size()) {
      const text::Char c = text::decode(s, start);
      if (!text::is_space(c.code)) break;
      start += c.size;
    }
    // Trailing white space brings the scan here with no word left; without this exit an empty word
    // would be added.
    if (start >= s.size()) break;
    std::size_t end = start;
    while (end < s.size()) {
      const text::Char c = text::decode(s, end);
      if (text::is_space(c.code)) break;
      end += c.size;
    }
    out.push_back(s.substr(start, end - start));
    i = end;
  }
  return out;
}

// Takes off a whole run, so "by name.," becomes "by name"; a closing "?" or "!" stays.
std::string_view strip_end_marks(std::string_view s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ',')) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "2) sort" and "3. filter" lose their numbers; "10.5 percent off" keeps its own, as the dot is not followed by
// white space.
std::string_view without_list_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  // The number must be followed at once by its mark: "2024 report" stops at the space and comes
  // back whole.
  if (i == 0 || i >= s.size() || (s[i] != '.' && s[i] != ')')) return s;
  const std::string_view rest = s.substr(i + 1);
  // The empty test has to come first, as there is no character to decode when the text ends at the
  // mark, as in "3.".
  if (rest.empty() || !text::is_space(text::decode(rest, 0).code)) return s;
  return text::trim_space(rest);
}

bool verb_first(std::string_view part) {
  const auto words = words_of(part);
  if (words.empty()) return false;
  const std::string first = text::lower(words.front());
  return std::ranges::find(step_verbs, first) != step_verbs.end();
}

// Cuts at a comma followed by a space, so "1,000" stays in one part. The result holds at least one
// part, even for an empty piece.
std::vector<std::string_view> comma_parts(std::string_view piece) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = piece.find(", ", from);
    const std::string_view part = piece.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    parts.push_back(strip_end_marks(text::trim_space(part)));
    if (at == std::string_view::npos) break;
    from = at + 2;
  }
  return parts;
}

// Expects text already in lower case. A grouping word counts only if a column is mentioned after
// it, and only its first occurrence is tried.
bool grouped(std::string_view t, const Schema& schema) {
  for (std::string_view phrase : {std::string_view(" by "), std::string_view(" per "), std::string_view(" each ")}) {
    const std::size_t at = t.find(phrase);
    if (at != std::string_view::npos && !hints::mentioned(t.substr(at + phrase.size()), schema).empty()) return true;
  }
  return false;
}

bool summary_test(std::string_view request, const Schema& schema, const hints::Hints& hints) {
  const std::string t = text::lower(text::trim_space(request));
  // Counting blanks is settled before any column is looked at: "how many rows have no email" is
  // true here even if the schema has no such column.
  if (t.starts_with("how many ") && (t.find(" have no ") != std::string::npos ||
                                     t.find(" without ") != std::string::npos ||
                                     t.find(" missing ") != std::string::npos))
    return true;
  // A number asked for without grouping is enough; a grouped one goes on to the column count
  // below.
  if (!grouped(t, schema) && hints::asks_for_a_number(request)) return true;
  const auto named = hints::mentioned(request, schema);
  if (named.empty()) return hints::picks_rows(request);
  // The measure does not count as a grouping column. With Sales as the measure, naming Region,
  // Product and Sales leaves two others and gives true; Region and Sales leave one, so the
  // row-picking wording decides.
  const auto others = std::ranges::count_if(named, [&](const std::string& c) { return !hints.measure || c != *hints.measure; });
  return others >= 2 || hints::picks_rows(request);
}

}  // namespace

std::vector<std::string> steps(std::string_view request) {
  // The space added at each end lets separators that begin or end with one match at the edges, so
  // "then sort by name" loses its "then".
  std::string s = " ";
  for (char c : request) {
    if (c == '\n' || c == ';')
      s += {' ', cut_mark, ' '};
    else
      s += c;
  }
  s += ' ';
  // Lowering only ASCII letters keeps every byte in its place, so offsets found in this copy also
  // hold in the original spelling.
  const std::string low = text::ascii_lower(s);

  std::vector<std::pair<std::size_t, std::size_t>> found;  // start, end
  // Ranges are half-open: two that merely touch do not overlap.
  const auto overlaps = [&](std::size_t a, std::size_t b) {
    return std::ranges::any_of(found, [&](const auto& r) { return a < r.second && r.first < b; });
  };
  for (std::string_view sep : separators) {
    for (std::size_t at = low.find(sep); at != std::string::npos; at = low.find(sep, at + sep.size())) {
      // A shorter separator inside a range already claimed is passed over, so one joint in the
      // text gives one cut.
      if (!overlaps(at, at + sep.size())) found.emplace_back(at, at + sep.size());
    }
  }
  std::ranges::sort(found);
  // Replacing from the back keeps the earlier offsets valid, since a six-byte " then " shrinks to
  // three bytes.
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    s.replace(it->first, it->second - it->first, std::string{' ', cut_mark, ' '});

  std::vector<std::string> out;
  const auto keep = [&](std::string_view step) {
    // This also drops the empty pieces left by two cuts in a row, such as a semicolon at the end
    // of a line.
    if (words_of(step).size() >= 2) out.emplace_back(step);
  };
  std::size_t from = 0;
  while (from <= s.size()) {
    const std::size_t at = s.find(cut_mark, from);
    std::string_view piece = std::string_view(s).substr(from, at == std::string::npos ? std::string::npos : at - from);
    // The second trim is for a mark with a space before it: "sort by name ." first becomes "sort
    // by name " and then loses the space.
    piece = text::trim_space(strip_end_marks(text::trim_space(piece)));
    piece = without_list_number(piece);
    const auto parts = comma_parts(piece);
    // "sort by name, freeze the header" gives two steps, but "show name, email" stays whole
    // because "email" is not a step verb.
    if (parts.size() >= 2 && std::ranges::all_of(parts, verb_first)) {
      for (std::string_view p : parts) keep(p);
    } else {
      keep(piece);
    }
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

bool is_question(std::string_view request) {
  const std::string t = text::lower(text::trim_space(request));
  // Keeps back() below from being called on an empty string.
  if (t.empty()) return false;
  if (t.back() == '?') return true;
  return std::ranges::any_of(question_openers, [&](std::string_view o) { return t.starts_with(o); });
}

bool should_query(std::string_view request, const Schema& schema, const hints::Hints& hints) {
  // With no action to weigh against, any one sign of a question, number, condition or duplicates
  // is enough.
  if (!hints.action)
    return is_question(request) || hints::asks_for_a_number(request) || hints::has_condition(request) ||
           hints::sees_duplicates(request);
  const std::string_view action = *hints.action;
  if (action == "find") return hints::has_condition(request);
  if (action == "filter") {
    if (is_question(request)) return true;
    // Only leading white space is removed here, so that a filter worded "Count open orders" is
    // recognised by its first word.
    std::string_view start = request;
    while (!start.empty()) {
      const text::Char c = text::decode(start, 0);
      if (!text::is_space(c.code)) break;
      start.remove_prefix(c.size);
    }
    return text::lower(start).starts_with("count ");
  }
  if (action == "chart") {
    // A chart stays a chart when a kind was settled or the request says chart, graph or plot;
    // otherwise it is judged like a summary.
    if (hints.kind != "auto") return false;
    if (hints::has_phrase(request, "chart") || hints::has_phrase(request, "graph") || hints::has_phrase(request, "plot"))
      return false;
    return summary_test(request, schema, hints);
  }
  if (action == "summarize") return summary_test(request, schema, hints);
  if (std::ranges::find(never_queried, action) != never_queried.end()) return false;
  return is_question(request);
}

}  // namespace zarnu::nl
