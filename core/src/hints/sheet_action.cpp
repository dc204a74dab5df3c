/*
 * Turns a request into one sheet action by searching its lower-cased text for fixed phrases.
 * sheet_action first gathers what the steps share into a Request, then walks the steps table until
 * one applies, which sets the action and its own fields in Hints. Some steps also look at what the
 * record already holds (kind, col, agg), so those fields must be read before this runs. The
 * phrases of different steps overlap, so the order of the table is part of the meaning: the
 * narrower step has to stand before the wider one.
 */
#include "hints/sheet_action.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "hints/phrases.hpp"
#include "hints/rules.hpp"
#include "hints/words.hpp"
#include "text/unicode.hpp"

namespace zarnu::hints {

namespace {

constexpr std::string_view chart_phrases[] = {"chart this",          "chart it",        "make a chart",
                                              "show me a chart",     "visualise this",  "visualize this",
                                              "plot this",           "graph this",      "best chart",
                                              "good chart",          "useful chart",    "interesting chart",
                                              "what should i chart", "suggest a chart", "chart something",
                                              "draw a chart",        "give me a chart", "any chart"};
// Not enough alone: a request with one of these also needs a word from chart_words, unless it
// opens with one from split_starts.
constexpr std::string_view split_phrases[] = {
    "by whatever",   "by the best",  "by something",  "by anything", "what drives", "what affects",
    "what explains", "what decides", "break it down", "break down",  "best split",  "most interesting split"};
constexpr std::string_view chart_words[] = {"chart", "graph", "plot", "visual"};
constexpr std::string_view split_starts[] = {"what drives", "what affects", "what explains"};
// Matched as substrings, so the trailing space in "bad " and "odd " keeps out "badge" and "oddly",
// while the stem "anomal" takes in both "anomaly" and "anomalous".
constexpr std::string_view bad_words[] = {"bad ",    "rogue",     "wrong",     "invalid",    "broken",  "malformed",
                                          "problem", "error",     "anomal",    "suspicious", "odd ",    "weird",
                                          "dirty",   "messed up", "not valid", "look right", "corrupt", "garbage",
                                          "junk",    "incorrect", "faulty",    "bogus",      "outlier", "mistake"};
// Cancels a match in bad_words: "wrong date format" is about how dates are shown, not about
// finding wrong values.
constexpr std::string_view date_format_words[] = {"date format", "format the date"};
constexpr std::string_view whole_file[] = {"this file",        "the file",  "the data",   "this data",
                                           "everything",       "the whole", "this sheet", "the sheet",
                                           "this spreadsheet", "all of it", "it all",     "this mess"};
// Needs a whole_file phrase beside it and no column on the record. The tidy step stands before
// fix_rogue, so "fix the errors in this file" tidies the file, while the same request with a
// column read goes on to the steps for bad values.
constexpr std::string_view clean_verbs[] = {"clean",  "tidy",       "fix",      "sort out",
                                            "neaten", "straighten", "scrub up", "clean up"};
// "unfreeze" and "un-freeze" contain "freeze", so this list has to be tried before freeze_phrases.
// Both steps write the same action; this one also drops the column, and that absence is what sets
// it apart.
constexpr std::string_view unfreeze_phrases[] = {"unfreeze", "un-freeze", "unpin the", "stop freezing"};
constexpr std::string_view freeze_phrases[] = {"freeze",     "pin the first", "lock the first", "keep the first column",
                                               "pin column", "pin the column"};
// Each of these is enough by itself, whereas totals_words count only together with a phrase from
// bottom_phrases.
constexpr std::string_view totals_phrases[] = {"total row",
                                               "totals row",
                                               "totals at the",
                                               "total at the",
                                               "sum at the",
                                               "sum row",
                                               "sums at the",
                                               "add a total",
                                               "add totals",
                                               "add the total",
                                               "add a sum",
                                               "add the sum",
                                               "show totals",
                                               "show the totals",
                                               "show the total at",
                                               "grand total",
                                               "totals line",
                                               "total line",
                                               "average at the bottom",
                                               "average row",
                                               "put the total",
                                               "sum of each column"};
// The leading spaces keep " sum" from matching inside "consume" and " total" inside "subtotal";
// "totals" without one also matches at the very start of a request.
constexpr std::string_view totals_words[] = {" total", " sum", "average", " mean", "totals"};
constexpr std::string_view bottom_phrases[] = {"at the bottom", "at the end", "below the",  "underneath",
                                               "last row",      "footer",     "under the ", "beneath",
                                               "under it",      "under that", "below it"};
constexpr std::string_view fix_verbs[] = {"fix",     "clean", "clear",  "blank",     "correct", "repair",
                                          "replace", "set ",  "change", "empty out", "wipe"};
// Replacement values that mean "leave the cell empty"; fix_rogue then stores no value at all.
constexpr std::string_view blanking[] = {"blank", "empty", "nothing", "null"};
// Turns a request about bad values round: with "hide the broken rows" the rogue step writes
// "good", the rows to keep, and without such a phrase it writes "bad".
constexpr std::string_view leave_out[] = {"remove the", "remove all", "drop the", "delete the",
                                          "get rid of", "exclude",    "hide the", "without the"};
constexpr std::string_view removal_verbs[] = {"remove", "clear",  "take off", "take the", "get rid of",
                                              "undo",   "delete", "reset",    "turn off", "stop "};
constexpr std::string_view colour_nouns[] = {"colour", "color", "highlight", "shading"};
constexpr std::string_view clear_verbs[] = {"take ", "remove", "clear", "get rid", "turn off", "stop "};
constexpr std::string_view clear_ends[] = {" off", " away", "remove the ", "clear the ", "get rid"};
// Any of these stops a named colour from being read as colouring to take off, since the request
// may be choosing rows by that colour.
constexpr std::string_view keep_colour[] = {"delete", "drop", "exclude", "only"};
constexpr std::string_view highlight_phrases[] = {"highlight",          "colour ",   "color ",
                                                  "conditional format", "mark them", "shade "};
constexpr std::string_view colouring_verbs[] = {"flag", "mark", "paint", "make ", "turn ", "show "};
// Requests to turn the cells into numbers, not to change how they are shown. Both format steps
// give way to them, so "remove the dollar sign" does not become a plain format here.
constexpr std::string_view to_number[] = {
    "proper number",   "real number",         "to numbers",        "into numbers",       "as numbers",
    "numeric",         "actual number",       "make them numbers", "make it numbers",    "make them a number",
    "remove dollar",   "remove the dollar",   "strip dollar",      "strip the dollar",   "remove the $",
    "remove $",        "remove commas",       "remove the commas", "without the dollar", "get rid of the dollar",
    "drop the dollar", "take off the dollar", "take the dollar"};
constexpr std::string_view plain_verbs[] = {"remove",    "clear",           "drop",     "strip",         "take off",
                                            "take away", "get rid of",      "without",  "reset",         "plain",
                                            "no more",   "undo the format", "turn off", "back to normal"};
constexpr std::string_view format_words[] = {"format", "currency", "euro", "dollar",  "pound",    "sign",  "symbol",
                                             "€",      "$",        "£",    "percent", "decimals", "commas"};
constexpr std::string_view plain_phrases[] = {"as plain",    "plain number",       "plain amount",
                                              "plain value", "plain format",       "no format",
                                              "unformat",    "without formatting", "column plain"};
// "as " is in the list so that phrases such as "as currency" bring their own verb; "in euros"
// still needs one, as in "show price in euros".
constexpr std::string_view display_verbs[] = {"format", "show", "display", "make", "turn",
                                              "put",    "set",  "change",  "as "};

// What every step reads of the request, worked out once.
struct Request {
  // The request as it was typed; rule_of, WholeWords and tail_value are given this one.
  std::string_view text;
  // The same request in lower case. The phrase lists are all lower case, so has and starts match
  // nothing reliably on any other text.
  std::string_view low;
  std::optional<Rule> rule;
  bool bad;     // about bad values, and not about a date format
  bool colour;  // names a colour as a whole word
};

// Plain substring search: a phrase may match inside a longer word unless it carries a space at
// that edge. The array is taken by reference so that its length is deduced and a list can grow
// without other changes.
template <std::size_t N>
bool has(std::string_view low, const std::string_view (&list)[N]) {
  return std::ranges::any_of(list, [&](std::string_view p) { return low.find(p) != std::string_view::npos; });
}
template <std::size_t N>
bool starts(std::string_view low, const std::string_view (&list)[N]) {
  return std::ranges::any_of(list, [&](std::string_view p) { return low.starts_with(p); });
}

// A kind other than "auto" already on the record means the chart has been chosen, so neither
// smart_chart step may take the request.
bool charts(const Request&, const Hints& h) {
  return !h.kind || *h.kind == "auto";
}

// The two members are plain function pointers, which lets the table be constexpr but means the
// lambdas can't capture: all they need must come through Request or Hints.
struct Step {
  std::string_view action;  // the action key the step writes
  bool (*applies)(const Request&, const Hints&);
  void (*write)(const Request&, Hints&);  // the fields besides the action key
};

// Tried in this order; the first that applies writes its fields and ends the reading.
constexpr Step steps[] = {
    {"rule", [](const Request& r, const Hints&) { return r.rule.has_value(); },
     [](const Request& r, Hints& h) {
       // applies has already checked that the rule holds a value, so it is read here without
       // another test.
       h.op = r.rule->test;
       h.value = r.rule->value;
     }},
    {"smart_chart", [](const Request& r, const Hints& h) { return charts(r, h) && has(r.low, chart_phrases); },
     [](const Request& r, Hints& h) { h.split = has(r.low, split_phrases); }},
    {"smart_chart",
     [](const Request& r, const Hints& h) {
       // "what drives sales" passes on its opening alone; "break down sales" does not, but "chart
       // sales, break down by region" does.
       return charts(r, h) && ((has(r.low, split_phrases) && has(r.low, chart_words)) || starts(r.low, split_starts));
     },
     [](const Request&, Hints& h) { h.split = true; }},
    {"tidy",
     [](const Request& r, const Hints& h) { return has(r.low, whole_file) && has(r.low, clean_verbs) && !h.col; },
     [](const Request&, Hints&) {}},
    {"freeze", [](const Request& r, const Hints&) { return has(r.low, unfreeze_phrases); },
     [](const Request&, Hints& h) { h.col.reset(); }},
    {"freeze", [](const Request& r, const Hints&) { return has(r.low, freeze_phrases); },
     [](const Request&, Hints&) {}},
    {"total",
     [](const Request& r, const Hints&) {
       // "put a sum below the prices" matches none of totals_phrases, but passes with " sum" and
       // "below the".
       return has(r.low, totals_phrases) || (has(r.low, totals_words) && has(r.low, bottom_phrases));
     },
     [](const Request& r, Hints& h) {
       // An aggregate read earlier wins, so "max" stays; "count" is the exception and is replaced
       // by the average or the sum.
       if (h.agg && *h.agg != "count") return;
       const bool mean =
           r.low.find("average") != std::string_view::npos || r.low.find("mean") != std::string_view::npos;
       h.agg = mean ? "avg" : "sum";
     }},
    {"fix_rogue", [](const Request& r, const Hints&) { return r.bad && has(r.low, fix_verbs); },
     [](const Request& r, Hints& h) {
       h.with = tail_value(r.text, r.low);
       // The value is lower-cased for the test only, so "BLANK" counts too; a value that is kept
       // stays as tail_value returned it.
       if (h.with && has(text::lower_each(*h.with), blanking)) h.with.reset();
     }},
    {"rogue", [](const Request& r, const Hints&) { return r.bad; },
     [](const Request& r, Hints& h) { h.op = has(r.low, leave_out) ? "good" : "bad"; }},
    {"highlight",
     [](const Request& r, const Hints&) {
       // Three signs are needed besides the colour: "take the red off" has "take " and " off" and
       // passes, while "clear the red cells only" is stopped by "only".
       const bool by_colour = r.colour && has(r.low, clear_verbs) && has(r.low, clear_ends) && !has(r.low, keep_colour);
       // The second way needs no named colour: "remove the highlight" passes on verb and noun.
       // This step must precede the next one, which would match "highlight" and colour the cells
       // instead.
       return by_colour || (has(r.low, removal_verbs) && has(r.low, colour_nouns));
     },
     [](const Request&, Hints& h) { h.tone = "none"; }},
    {"highlight",
     [](const Request& r, const Hints&) {
       // A highlight phrase needs no colour, and the tone then falls back to red. The weaker verbs
       // need a colour as a whole word: "make prices red" passes, "show covered items" does not,
       // although "covered" contains "red".
       return has(r.low, highlight_phrases) || (r.colour && has(r.low, colouring_verbs));
     },
     [](const Request& r, Hints& h) { h.tone = first_of(r.low, colour_table).value_or("red"); }},
    {"format",
     [](const Request& r, const Hints&) {
       if (has(r.low, to_number)) return false;
       // "remove the currency format" passes through verb and noun, "make it plain" through the
       // last test.
       return (has(r.low, plain_verbs) && has(r.low, format_words)) || has(r.low, plain_phrases) ||
              r.low.find("it plain") != std::string_view::npos;
     },
     [](const Request&, Hints& h) { h.fmt = "plain"; }},
    {"format",
     [](const Request& r, const Hints&) {
       return !has(r.low, to_number) && first_of(r.low, number_format_table) && has(r.low, display_verbs);
     },
     [](const Request& r, Hints& h) { h.fmt = first_of(r.low, number_format_table); }},
};

}  // namespace

bool sheet_action(std::string_view text, std::string_view lower, Hints& hints) {
  // The WholeWords object is built once in the lambda's capture and then asked for each colour in
  // turn, rather than being built anew for each.
  const Request r{
      text, lower, rule_of(text), has(lower, bad_words) && !has(lower, date_format_words),
      std::ranges::any_of(colour_words, [words = WholeWords(text)](std::string_view w) { return words.has(w); })};
  for (const Step& step : steps) {
    // No step has written anything up to this point, so each test sees the record as the caller
    // passed it.
    if (!step.applies(r, hints)) continue;
    // Set before write runs, so a write that returns early, as the one for totals can, still
    // leaves the action in place.
    hints.action = step.action;
    step.write(r, hints);
    return true;
  }
  return false;
}

}  // namespace zarnu::hints
