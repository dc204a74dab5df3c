/*
 * Judges a request by looking for fixed phrases in its text, with the hints already read from the
 * same request as a second source in on_topic and kinds_of_request. Matching is by whole words, by
 * substring, at the start of the text or by a mix of these, so the spaces inside a list entry
 * matter. duplicate_question builds on sees_duplicates, while default_mask_mode works alone on a
 * column name. The returned views point at string literals and stay valid after the call.
 */
#include "hints/classify.hpp"

#include <algorithm>
#include <array>

#include "hints/phrases.hpp"
#include "hints/words.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zarnu::hints {

namespace {

constexpr std::string_view aggregate_words[] = {"total",  "average", "avg",   "mean",
                                                "median", "sum",     "count", "how many"};
constexpr std::string_view superlatives[] = {"top",     "highest",  "lowest", "most", "least",
                                             "biggest", "smallest", "best",   "worst"};
// Compared with complete alphanumeric runs in topic_run, which is why singular and plural are
// listed separately: "rows" is not found through "row".
constexpr std::string_view topic_words[] = {"row",         "csv",    "rows",    "cell",    "cells",   "value",
                                            "values",      "column", "columns", "record",  "records", "table",
                                            "spreadsheet", "file",   "data",    "dataset", "entries", "duplicate",
                                            "duplicates",  "blank",  "blanks",  "sheet"};
constexpr std::string_view duplicate_words[] = {"duplicate", "dupes", "repeated", "repeating"};
constexpr std::string_view people[] = {"person", "people", "who",    "employee", "employees",
                                       "name",   "names",  "earner", "earners",  "row"};
constexpr std::string_view conditions[] = {" whose ",   " where ",     " that ",       " which ",
                                           "ends with", "starts with", "greater than", "less than",
                                           "more than", "at least",    "at most"};
constexpr std::string_view duplicate_starts[] = {"find",  "show",      "list", "which", "are there", "any ",
                                                 "where", "highlight", "spot", "see ",  "give me",   "what are"};
constexpr std::string_view removal[] = {"remove",  "delete",   "drop",      "get rid",  "dedupe",
                                        "de-dupe", "lose the", "eliminate", "keep one", "keep only one"};
constexpr std::string_view counting[] = {"number of duplicate", "count the duplicate", "count duplicate",
                                         "how much duplicat"};
constexpr std::string_view asking_starts[] = {"are there", "is there", "do we have", "do i have", "any "};

constexpr std::string_view filter_words[] = {" only", "just the", "nobody", "everyone on", "except"};
constexpr std::string_view anyone_words[] = {"anything with", "anyone", "everything with"};
constexpr std::string_view sort_words[] = {" first", "sorted by", "sort by", "order by", "on top", "rank by"};
constexpr std::string_view totals_words[] = {"a total",       "total row",  "totals",     "add up",    "add them up",
                                             "at the bottom", "underneath", "at the end", "below the", "sum row"};
constexpr std::string_view colour_verbs[] = {"highlight", "colour", "color", "paint", "shade"};
constexpr std::string_view to_number_words[] = {"proper numbers", "real numbers", "to numbers",
                                                "into numbers",   "numeric",      "as numbers"};
constexpr std::string_view format_words[] = {"dollars", "in euros", "money", "currency", "percent", "decimals"};
constexpr std::string_view freeze_words[] = {"freeze", "pin the", "keep the first column"};
// These actions have a tally of their own in kinds_of_request. One missing here would also count
// as other and turn a single operation into two.
constexpr std::string_view counted_actions[] = {"sort", "total", "filter", "format", "freeze", "tonumber", "highlight"};

template <class List>
bool any_phrase(const WholeWords& words, const List& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return words.has(p); });
}
template <class List>
bool contains_any(std::string_view low, const List& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return low.find(p) != std::string_view::npos; });
}
template <class List>
bool starts_any(std::string_view low, const List& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return low.starts_with(p); });
}

// A whole phrase, or the exact text with its spaces.
template <class List>
bool mentions(const WholeWords& words, std::string_view low, const List& list) {
  // The trimmed phrase finds "only" as the first word, where " only" has no space before it. The
  // substring test also accepts longer forms, such as "coloured" through "colour".
  return std::ranges::any_of(list, [&](std::string_view p) {
    return words.has(text::trim_space(p)) || low.find(p) != std::string_view::npos;
  });
}

bool is(Word w, std::string_view word) {
  return w && *w == word;
}

bool topic_run(std::string_view low) {
  for (std::size_t i = 0; i < low.size();) {
    const text::Char c = text::decode(low, i);
    if (!text::is_alphanumeric(c.code)) {
      i += c.size;
      continue;
    }
    const std::size_t start = i;
    while (i < low.size()) {
      const text::Char r = text::decode(low, i);
      if (!text::is_alphanumeric(r.code)) break;
      i += r.size;
    }
    // Punctuation ends a run but digits do not: "the data, please" yields "data" and matches,
    // while "sheet2" is one run and does not match "sheet".
    const std::string_view run = low.substr(start, i - start);
    if (std::ranges::find(topic_words, run) != std::end(topic_words)) return true;
  }
  return false;
}

}  // namespace

bool on_topic(std::string_view request, const nl::Schema& schema, const Hints& hints) {
  if (!mentioned(request, schema).empty()) return true;
  const WholeWords words(request);
  if (any_phrase(words, aggregate_words) || any_phrase(words, superlatives)) return true;
  if (hints.action || hints.agg || hints.op || hints.dir || hints.kind || hints.mode) return true;
  return topic_run(text::lower_each(request));
}

// Adds up one tally per kind, each 0 or 1, so two signs of the same kind, such as a direction and
// "sort by", count once. The sum is 0 when nothing is recognised.
std::size_t kinds_of_request(std::string_view request, const Hints& hints) {
  const std::string lowered = text::lower_each(request);
  const std::string_view low = lowered;
  if (low.starts_with("band ") || low.find(" otherwise ") != std::string_view::npos ||
      low.find(" into bands") != std::string_view::npos)
    return 2;
  // These count as one operation even when their wording would raise other tallies, as a
  // comparison inside an added column's expression would. An "add" without an expression goes on
  // to the tallies.
  if ((is(hints.action, "add") && hints.expr) || is(hints.action, "smart_chart") || is(hints.action, "rule") ||
      is(hints.action, "tidy"))
    return 1;

  const WholeWords words(request);
  const bool highlight = is(hints.action, "highlight");
  std::size_t filter = 0;
  // While highlighting, a comparison says what to colour, so "highlight sales over 100" is one
  // kind and not a filter plus a colour. Words such as "only" still add a filter there.
  if (hints.op && !is(hints.op, "good") && !is(hints.op, "bad") && !highlight)
    filter = 1;
  else if (mentions(words, low, filter_words))
    filter = 1;
  else if (!highlight && mentions(words, low, anyone_words))
    filter = 1;

  const std::size_t sort = hints.dir || mentions(words, low, sort_words) ? 1 : 0;
  const std::size_t totals = mentions(words, low, totals_words) ? 1 : 0;
  const std::size_t colour = any_phrase(words, colour_words) || mentions(words, low, colour_verbs) ? 1 : 0;
  const std::size_t numbers = mentions(words, low, to_number_words) ? 1 : 0;
  const std::size_t format =
      numbers == 0 && (first_of(low, number_format_table) || mentions(words, low, format_words)) ? 1 : 0;
  const std::size_t freeze = mentions(words, low, freeze_words) ? 1 : 0;
  const std::size_t other =
      hints.action && std::ranges::find(counted_actions, *hints.action) == std::end(counted_actions) ? 1 : 0;
  return filter + sort + totals + colour + numbers + format + freeze + other;
}

bool picks_rows(std::string_view request) {
  const WholeWords words(request);
  return any_phrase(words, superlatives) && any_phrase(words, people);
}

bool asks_for_a_number(std::string_view request) {
  const WholeWords words(request);
  return any_phrase(words, aggregate_words) || any_phrase(words, superlatives);
}

bool has_condition(std::string_view request) {
  // The padding lets " where " match at the very start of "where region is West". The temporary
  // string lives until contains_any has returned, so the view into it stays valid.
  return contains_any(" " + text::lower_each(request) + " ", conditions);
}

bool sees_duplicates(std::string_view request) {
  const std::string lowered = text::lower_each(request);
  std::string_view t = lowered;
  while (t.starts_with("please ")) t.remove_prefix(7);
  while (t.starts_with("can you ")) t.remove_prefix(8);
  if (!contains_any(t, duplicate_words) || t.size() <= 3) return false;
  return starts_any(t, duplicate_starts);
}

std::optional<std::string_view> duplicate_question(std::string_view request) {
  const std::string low = text::lower_each(request);
  // These two phrasings are unknown to sees_duplicates, so further down they need a question mark
  // or one of the asking starts to give "show".
  const bool about = contains_any(low, duplicate_words) || low.find("appear more than once") != std::string::npos ||
                     low.find("appear twice") != std::string::npos;
  if (!about || contains_any(low, removal)) return std::nullopt;
  // Counting is tested before showing, since "how many duplicates are there?" also ends in a
  // question mark.
  if (low.starts_with("how many") || contains_any(low, counting)) return "count";
  if (sees_duplicates(request) || low.ends_with('?') || starts_any(low, asking_starts)) return "show";
  return std::nullopt;
}

// The first matching rule wins, so the order carries meaning: "patientid" has to give last4 before
// "patient" can give initials.
std::string_view default_mask_mode(std::string_view column) {
  const std::string n = nl::norm(column);
  const auto holds = [&](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view p) { return n.find(p) != std::string::npos; });
  };
  if (holds({"mail"})) return "email";
  // The letters "ip" also occur in words such as "description", so they count only beside a second
  // clue or as the complete name.
  if ((holds({"ip"}) && holds({"client", "addr", "host"})) || n == "ip") return "network";
  if (holds(
          {"card", "ssn", "account", "iban", "phone", "mobile", "passport", "license", "mrn", "billing", "patientid"}))
    return "last4";
  if (holds({"dob", "birth", "admission", "discharge", "admit"})) return "year";
  if (holds({"name", "patient", "doctor", "physician", "person"})) return "initials";
  return "full";
}

}  // namespace zarnu::hints
