/*
 * Turns a request that has already been read into one action key, then fills in the fields that
 * action still lacks. decide walks a table of phrase tests from the top and stops at the first
 * that holds, so a test's place in the table matters as much as its phrases. Tests may also write
 * fields into the Hints as they run. complete branches on the action it finds there, so it has to
 * run after decide. Both take the Reading as fixed input and share the Hints, where action, how,
 * op, kind, dir and others may already be set on entry.
 */
#include <algorithm>
#include <array>
#include <unordered_map>

#include "hints/classify.hpp"
#include "hints/extract_tables.hpp"
#include "hints/rules.hpp"
#include "hints/sheet_action.hpp"
#include "text/space.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

// Phase two of the extractor: the action key, decided by phrase tests in a fixed order of
// precedence, and the fields that only make sense for the action chosen.
namespace zarnu::hints::extractor {

namespace {

using List = std::initializer_list<std::string_view>;

// Weak evidence: a pattern decides nothing until step 52, after every other test has failed. The
// phrases in date_format_words act as early as step 4.
constexpr std::string_view date_pattern_words[] = {"yyyy-mm-dd", "dd/mm/yyyy",  "mm/dd/yyyy",     "dd mmm yyyy",
                                                   "day first",  "month first", "day/month/year", "month/day/year",
                                                   "iso 8601",   "iso format",  "written month",  "12 hour",
                                                   "12-hour",    "am/pm",       "date and time"};
// The spaces around " dates in " and " date in " keep longer words out: "updates in" does not
// contain " dates in ".
constexpr std::string_view date_format_words[] = {
    "date format",          "date formats",         "dateformat",        "format the date",
    "format of the date",   "format the dates",     " dates in ",        " date in ",
    "fix the date",         "fix all date",         "fix all the date",  "fix date",
    "standardise the date", "standardize the date", "reformat the date", "reformat date",
    "consistent date",      "same date format",     "one date format"};
// These only count together with a conversion verb at step 3: "convert price to numbers" has both,
// while "is this column numeric" has no verb and goes on to the later tests.
constexpr std::string_view number_words[] = {"to numbers",
                                             "to a number",
                                             "to number",
                                             "as numbers",
                                             "as a number",
                                             "numeric",
                                             "proper numbers",
                                             "real numbers",
                                             "into numbers",
                                             "actual numbers",
                                             "make them numbers",
                                             "make it numbers",
                                             "make them a number",
                                             "remove dollar",
                                             "remove the dollar",
                                             "strip dollar",
                                             "strip the dollar",
                                             "remove the $",
                                             "remove $",
                                             "remove commas",
                                             "remove the commas",
                                             "without the dollar",
                                             "get rid of the dollar",
                                             "drop the dollar",
                                             "take off the dollar",
                                             "take the dollar"};
// The trailing space on the short verbs stops them matching the start of a longer word, as "turn "
// would otherwise do in "turnover".
constexpr std::string_view conversion_verbs[] = {"force", "convert", "cast", "coerce",
                                                 "make ", "turn ",   "fix ", "treat "};
constexpr std::string_view rename_links[] = {" to ", " as "};
// Used twice at step 40, to recognise the request and to find where the row number starts, so a
// phrase added here serves both.
constexpr std::string_view goto_phrases[] = {"go to row", "goto row", "jump to row", "scroll to row"};
// complete tries these before value_word_phrases, so a number after a comparison is preferred to
// the plain text that follows it.
constexpr std::string_view value_number_phrases[] = {
    "greater than", "more than",    "larger than", "bigger than", "at least", "above",    "over ",   "less than",
    "fewer than",   "smaller than", "below",       "under ",      "equals",   "equal to", "exactly", "is "};
// Longer wordings stand ahead of the shorter ones they contain, as "is not" does before "is ". If
// "is " won in "status is not paid", the value would begin with "not".
constexpr std::string_view value_word_phrases[] = {"does not contain",
                                                   "doesn't contain",
                                                   "not containing",
                                                   "containing",
                                                   "contains",
                                                   "includes",
                                                   "starts with",
                                                   "is exactly",
                                                   "exactly",
                                                   "equals",
                                                   "equal to",
                                                   "is not",
                                                   " by ",
                                                   " = ",
                                                   "=",
                                                   ": ",
                                                   "is "};
// Tried before reformat_verbs, because these phrases lead straight to the column name, while a
// verb may be followed by other words first.
constexpr std::string_view date_column_phrases[] = {"the date formats in ", "the date format in ", "date formats in ",
                                                    "date format in ",      "the dates in ",       "dates in ",
                                                    "the date in ",         "date column ",        "the column "};
// Each verb but the last is listed with and without "the", so that the article does not become
// part of the column name.
constexpr std::string_view reformat_verbs[] = {
    "reformat the ", "reformat ", "standardise the ", "standardise ", "standardize the ", "standardize ",
    "convert the ",  "convert ",  "change the ",      "change ",      "fix the ",         "fix ",
    "format the ",   "format ",   "put the ",         "put ",         "make the "};
// The first choice when complete looks for a column name; clean_verbs is used only if none of
// these yields one.
constexpr std::string_view dup_split_phrases[] = {"duplicate rows by ",
                                                  "duplicate rows on ",
                                                  "duplicates by ",
                                                  "duplicates on ",
                                                  "repeated rows by ",
                                                  "repeating ",
                                                  "dedupe by ",
                                                  "dedupe on ",
                                                  "the spaces in ",
                                                  "spaces in ",
                                                  "in the ",
                                                  "from the ",
                                                  "in ",
                                                  "from ",
                                                  "split the ",
                                                  "split ",
                                                  "separate the "};
constexpr std::string_view clean_verbs[] = {
    "title case the ", "title case ", "upper case the ", "upper case ", "lower case the ", "lower case ",
    "capitalise the ", "capitalise ", "capitalize the ", "capitalize ", "clean up the ",   "clean the ",
    "tidy up the ",    "tidy the ",   "make the ",       "make ",       "force the ",      "force ",
    "convert the ",    "convert ",    "cast the ",       "cast ",       "turn the ",       "turn ",
    "coerce the ",     "coerce "};
// Words that belong to the request and not to the table. They are compared after nl::norm, and
// redacted drops anything under four bytes before looking here, so a shorter entry would have no
// effect.
constexpr std::string_view redaction_fillers[] = {
    "mask",   "from",   "with",    "this",     "that",      "data",      "info",      "redact",
    "column", "please", "columns", "personal", "anonymise", "anonymize", "sensitive", "everything"};
// " for " is here because the scope can come between verb and needle: "search all files for acme"
// has no "search for ", yet the needle is "acme".
constexpr std::string_view search_many[] = {"search for ", "look for ", "find ", " for "};
constexpr std::string_view search_here[] = {"find ", "search for ", "look for ", "locate "};
// Some entries are stems: "anonymi" covers both "anonymise" and "anonymize". Steps 43 and 44 share
// the list, so a new entry widens both.
constexpr std::string_view redaction_words[] = {
    "redact", "anonymi",        "scrub",          "de-identif",   "deidentif",        "personal data", "personal info",
    "pii",    "sensitive data", "sensitive info", "private data", "identifying info", "identifiable"};
// The chart kinds for which complete also runs parse_pivot. They are compared with h.kind exactly,
// so the spelling must match the kind keys.
constexpr std::string_view two_column_kinds[] = {"sankey",         "heatmap",       "treemap",     "full-bar",
                                                 "sunburst",       "stacked-bar",   "grouped-bar", "full-column",
                                                 "stacked-column", "grouped-column"};

// Takes a braced list written at the call, which the template below could not deduce a type for;
// the named arrays go through any_of.
bool any(const Reading& r, List list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return r.has(p); });
}
template <class Range>
bool any_of(const Reading& r, const Range& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return r.has(p); });
}
// An unset word equals nothing, so callers can pass an optional field without testing it first.
bool is(Word w, std::string_view word) {
  return w && *w == word;
}

// The flags read at the start of the phase.
struct Flags {
  // Computed once in decide before the table runs. number and conversion only mean something
  // together, at step 3; date_format serves step 4 and date_pattern step 52.
  bool date_pattern, date_format, number, conversion;
};

// holds is a plain function pointer, so the lambdas in the table cannot capture anything; whatever
// a test needs has to come through its three parameters.
struct Test {
  // The array position sets the order, not this number, and three tests share step 24. set_action
  // does look for steps 1 and 44, so renumbering those means changing it too.
  int step;  // its place in the order, for reading and testing the precedence
  // Nothing undoes the writes of a test that returns false. The lambdas that assign fields
  // themselves therefore do so only once they are certain to hold.
  bool (*holds)(const Reading&, const Flags&, Hints&);  // may fill the fields of its action
  std::string_view action;                              // empty: decided with no action
};

// A needle: the quoted text, else the first word after the earliest verb.
std::optional<std::string> needle(const Reading& r, std::span<const std::string_view> verbs) {
  // Quotes come first because they can hold several words: find "Acme Ltd" gives Acme Ltd, while
  // without quotes only the first word after the verb is taken.
  if (auto q = quoted(r.text)) return q;
  const auto tail = after(r.text, r.low, verbs);
  if (!tail) return std::nullopt;
  return first_word(tail->text);
}

// Cuts punctuation from both ends of the new name and leaves the inside alone. If the text after
// the link is "Unit count". with its quotes and full stop, the result is Unit count, space
// included.
std::optional<std::string> rename_to(const Reading& r) {
  const auto word = text_after(r.text, r.low, rename_links);
  if (!word) return std::nullopt;
  std::string_view w = *word;
  // Tests whole code points, not bytes, so accented letters count as part of the name and no
  // character is cut in half.
  const auto kept = [](char32_t c) { return text::is_alphanumeric(c) || c == '_'; };
  std::size_t from = 0;
  while (from < w.size()) {
    const text::Char c = text::decode(w, from);
    if (kept(c.code)) break;
    from += c.size;
  }
  // The end moves only when a kept character has been passed, so inner spaces and hyphens survive
  // once another letter follows, and a trailing run of them is dropped.
  std::size_t to = from;
  for (std::size_t k = from; k < w.size();) {
    const text::Char c = text::decode(w, k);
    k += c.size;
    if (kept(c.code)) to = k;
  }
  // The text held only punctuation or spaces, so there is no name to give.
  if (to == from) return std::nullopt;
  return std::string(w.substr(from, to - from));
}

// The columns a redaction names: the mentioned ones, else each longer word that resolves.
std::vector<std::string> redacted(const Reading& r) {
  // Columns already recognised in the request settle the matter; the word by word search below is
  // only the fallback.
  if (!r.mentioned.empty()) return r.mentioned;
  std::vector<std::string> cols;
  // A long request repeats its words; each distinct one is matched against the columns once.
  const nl::NameIndex index(r.schema);
  // Keyed by the normalised word. Failures are stored too, as an empty optional, so a repeated
  // word that names no column is not resolved again.
  std::unordered_map<std::string, std::optional<std::string>> seen;
  const std::string_view t = r.text;
  for (std::size_t i = 0; i < t.size();) {
    // Sets size even when the answer is false, since the caller needs it to step over the
    // character that is not part of a word.
    const auto word_char = [&](std::size_t at, std::size_t* size) {
      const text::Char c = text::decode(t, at);
      *size = c.size;
      return text::is_alphanumeric(c.code) || c.code == '_';
    };
    std::size_t size = 0;
    if (!word_char(i, &size)) {
      i += size;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && word_char(i, &size)) i += size;
    const std::string_view word = t.substr(start, i - start);
    // The length is in bytes and is checked before normalising, so short words such as "the" and
    // "and" never cost a lookup.
    if (word.size() <= 3) continue;
    const std::string n = nl::norm(word);
    // The length is tested again because normalising can shorten a word that passed the first
    // check.
    if (n.size() < 4 || std::ranges::find(redaction_fillers, n) != std::end(redaction_fillers)) continue;
    auto [at, fresh] = seen.try_emplace(n);
    if (fresh) at->second = index.resolve(word);
    const auto& c = at->second;
    // Two different words may resolve to the same column. It is kept once, and the columns stay in
    // the order in which the request first names them.
    if (c && std::ranges::find(cols, *c) == cols.end()) cols.push_back(*c);
  }
  return cols;
}

// In this order; the first test that holds sets its action and ends the decision.
constexpr Test tests[] = {
    {1, [](const Reading& r, const Flags&, Hints& h) { return sheet_action(r.text, r.low, h); }, ""},
    {2, [](const Reading&, const Flags&, Hints& h) { return is(h.action, "replace"); }, "replace"},
    {3, [](const Reading&, const Flags& f, Hints&) { return f.number && f.conversion; }, "tonumber"},
    {4,
     [](const Reading& r, const Flags& f, Hints& h) {
       // With a target format already read, any mention of a date or time is enough; none of the
       // date_format_words is needed.
       if (h.to && (r.has("date") || r.has("time"))) return true;
       // Past this line the target is unset and the wording asks for a date format, as in "use the
       // same date format", so iso is filled in as the default.
       if (h.to || !f.date_format) return f.date_format;
       h.to = "iso";
       return true;
     },
     "date_format"},
    {5,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"fill down", "fill it down", "fill the rest", "fill to the bottom", "fill down to the",
                      "copy this down", "copy it down", "carry this down", "same value all the way down"});
     },
     "fill_down"},
    {6,
     [](const Reading& r, const Flags&, Hints&) {
       // Has to come before join at step 16: "fuzzy join with the other file" also contains "join
       // ".
       return any(r,
                  {"match the names", "match these names", "match names against", "match names to", "match the vendors",
                   "match the customers", "match the payees", "fuzzy match against", "fuzzy match with", "fuzzy join",
                   "fuzzy lookup", "approximate match against", "match them against the other"});
     },
     "matchfile"},
    {7,
     [](const Reading& r, const Flags&, Hints&) {
       // Has to come before dedupe at step 20, since phrases such as "near duplicate row" contain
       // "duplicate".
       return any(r, {"near duplicate row",
                      "near-duplicate row",
                      "near duplicate record",
                      "near-duplicate record",
                      "nearly duplicate",
                      "nearly repeat",
                      "nearly the same row",
                      "almost duplicate",
                      "almost repeat",
                      "almost the same row",
                      "fuzzy duplicate",
                      "close duplicate",
                      "duplicates ignoring",
                      "duplicate rows ignoring",
                      "duplicates that differ",
                      "duplicates that only differ",
                      "duplicate rows that differ",
                      "repeats that differ",
                      "differ only in case",
                      "differ only by case",
                      "differing only in case",
                      "differ only in spacing"});
     },
     "neardupes"},
    {8,
     [](const Reading& r, const Flags&, Hints& h) {
       // Needs both a scope and a search verb. It stands before step 41, whose "find " would
       // otherwise take the same request and search the current sheet only.
       if (!any(r, {"all files", "all the files", "all my files", "every file", "every open file", "all open files",
                    "across files", "across all", "all tabs", "every tab", "other files", "other tabs"}) ||
           !any(r, {"find ", "search", "look for", "locate ", "where is", "where does"}))
         return false;
       h.needle = needle(r, search_many);
       return true;
     },
     "xsearch"},
    {9,
     [](const Reading& r, const Flags&, Hints&) {
       // The second half catches questions put as a share: "what percentage of emails is blank"
       // has none of the listed phrases but pairs "percentage" with "blank".
       return any(r, {"column quality",
                      "quality of each column",
                      "quality of the column",
                      "quality of every column",
                      "quality of my column",
                      "data quality",
                      "which columns have blank",
                      "which columns are blank",
                      "which columns are empty",
                      "which columns have empty",
                      "which columns have missing",
                      "which columns have problems",
                      "which columns have bad",
                      "how complete is",
                      "how clean is",
                      "how complete are",
                      "how clean are",
                      "completeness of",
                      "health of each column",
                      "health of the column",
                      "column health"}) ||
              (any(r, {"percent", "percentage", "proportion", "share of"}) && any(r, {"blank", "empty", "missing"}));
     },
     "quality"},
    {10,
     [](const Reading& r, const Flags&, Hints&) {
       // "near duplicate name" contains "duplicate", so this test too must stay ahead of step 20.
       return any(r, {"similar spelling",
                      "similar name",
                      "similar value",
                      "spelled differently",
                      "spelt differently",
                      "typed differently",
                      "typed in different ways",
                      "written differently",
                      "inconsistent spelling",
                      "inconsistent name",
                      "standardize the name",
                      "standardise the name",
                      "standardize the spelling",
                      "standardise the spelling",
                      "near duplicate name",
                      "fuzzy match the name",
                      "fuzzy match this column",
                      "group the names",
                      "unify the names",
                      "same name spelled",
                      "different spelling",
                      "spellings",
                      "spelling variation",
                      "variations of",
                      "variants of",
                      "name variants",
                      "same company written",
                      "same thing written"});
     },
     "similar"},
    {11,
     [](const Reading& r, const Flags&, Hints&) {
       // Must precede pivot at step 17, because "unpivot" contains "pivot", and stack at step 14,
       // because "stack the columns" contains "stack ".
       return any(r, {"unpivot", "un-pivot", "columns into rows", "columns to rows", "columns as rows", "wide to long",
                      "wide format to long", "melt the", "melt this", "stack the columns"});
     },
     "unpivot"},
    {12,
     [](const Reading& r, const Flags&, Hints&) {
       // "one row per file" also contains "one row per ", so it is ruled out by name. The
       // exclusion covers the whole test, even when another of its phrases is present.
       return any(r, {"group and total", "group the rows", "group these rows", "into a new table", "into a new tab",
                      "as a new table", "as a new tab", "summary table", "summarize into a table",
                      "summarise into a table", "one row per ", "one row for each"}) &&
              !r.has("one row per file");
     },
     "groupby"},
    {13,
     [](const Reading& r, const Flags&, Hints&) {
       // The second half allows other words between the verb and the target, as in "compare the
       // totals with the other sheet".
       return any(r, {"compare this file", "compare this sheet", "compare the two file", "compare these two file",
                      "compare with the other", "compare to the other", "compare against the other",
                      "compare it with the other", "what changed between", "what is different between",
                      "difference between the two file", "differences between the two file", "diff the two file",
                      "diff against the other", "which rows changed between", "what was added and removed"}) ||
              (r.has("compare") && any(r, {"other file", "other sheet", "other spreadsheet", "other tab"}));
     },
     "compare"},
    {14,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"append ", "stack ", "one under the other", "end to end", "add the rows from", "concatenate",
                      "put the two files together", "glue the files"});
     },
     "stack"},
    {15,
     [](const Reading& r, const Flags&, Hints&) {
       // Must precede step 18: "split the file by region" contains "split ", and with region
       // recognised as a column it would be read as splitting that column.
       return any(r, {"one file per", "a file for each", "file for each", "separate file per", "separate files by",
                      "separate files for each", "split the file by", "split this file by", "split into files",
                      "split into separate files", "break the file into", "burst the file"});
     },
     "splitfile"},
    {16,
     [](const Reading& r, const Flags&, Hints&) {
       // The trailing spaces matter: a column called "date joined" does not contain "join ", so
       // naming it does not ask for a join.
       return any(r, {"join ", "merge ", "combine ", "vlookup", "lookup from", "bring in columns from",
                      "match against the other", "match with the other"});
     },
     "join"},
    {17,
     [](const Reading& r, const Flags&, Hints& h) {
       if (!any(r, {"pivot", "crosstab", "cross tab", "cross-tab", "cross-tabulate", "cross tabulate"})) return false;
       parse_pivot(r.text, r.low, r.schema, h);
       return true;
     },
     "pivot"},
    {18,
     [](const Reading& r, const Flags&, Hints& h) {
       // "pull" and "apart" are tested separately because the column usually stands between them,
       // as in "pull the full name apart".
       const bool splits =
           any(r, {"split ", "separate ", "break apart", "break up "}) || (r.has("pull ") && r.has(" apart"));
       // Without a recognised column the request falls through to the later tests instead of
       // becoming a split with nothing to split.
       if (!splits || r.mentioned.empty()) return false;
       // When the request names no separator, a single space is used.
       h.sep = std::string(first_of(r.low, separator_table).value_or(" "));
       return true;
     },
     "split"},
    {19, [](const Reading& r, const Flags&, Hints&) { return sees_duplicates(r.text); }, ""},
    {20,
     [](const Reading& r, const Flags&, Hints&) {
       // Step 19 has already ended the decision, without setting an action, for every text that
       // sees_duplicates accepts; only the rest gets this far.
       return any(r, {"duplicate", "dedupe", "de-dupe", "dupes", "repeated rows", "repeating rows"});
     },
     "dedupe"},
    {21, [](const Reading&, const Flags&, Hints& h) { return h.how.has_value(); }, "clean"},
    {22,
     [](const Reading& r, const Flags&, Hints& h) {
       // Sets how as well, so this clean carries its method just as one from step 21 does, where
       // how was filled in beforehand.
       if (!any(r, {"tidy up the space", "tidy the space", "neaten the space"})) return false;
       h.how = "trim";
       return true;
     },
     "clean"},
    {23,
     [](const Reading& r, const Flags&, Hints&) {
       // Must precede undo, redact and mask: "undo the mask" contains "undo", "unredact" contains
       // "redact" and "unmask" contains "mask". Placed later, a request to show values could end
       // up hiding them.
       return any(r, {"unmask",
                      "un-mask",
                      "unredact",
                      "un-redact",
                      "unhide",
                      "reveal",
                      "show the real",
                      "show the full value",
                      "show the original",
                      "restore the original",
                      "values back",
                      "put back the",
                      "undo the mask",
                      "undo the redaction",
                      "remove the mask",
                      "remove the masking",
                      "remove masking",
                      "remove the redaction",
                      "remove redaction",
                      "take the mask off",
                      "take off the mask",
                      "stop masking",
                      "stop redacting",
                      "clear the mask",
                      "no longer mask",
                      "do not mask",
                      "don't mask"});
     },
     "unmask"},
    {24,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"undo", "step back", "go back one", "revert the last", "take that back"});
     },
     "undo"},
    {24,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"redo", "step forward", "go forward one"});
     },
     "redo"},
    {24,
     [](const Reading& r, const Flags&, Hints&) {
       // Has to come before step 48, where "filter" together with a recognised column would add a
       // filter instead of clearing one.
       return any(r, {"clear the filter", "clear filters", "clear all filters", "remove the filter",
                      "remove all filters", "no filters", "reset the filter"});
     },
     "clear_filters"},
    {25,
     [](const Reading& r, const Flags&, Hints& h) {
       if (!any(r, {"export", "save the view", "save as csv", "save as excel", "download"})) return false;
       // A request that names no format, such as "download this", is exported as csv.
       h.format = std::string(first_of(r.low, export_format_table).value_or("csv"));
       return true;
     },
     "export"},
    {26,
     [](const Reading& r, const Flags&, Hints& h) {
       if (!any(r, {"rename ", "call it ", "change the name of", "new name for"})) return false;
       // A column that is already set wins; otherwise the first one mentioned is taken as the one
       // to rename.
       if (!h.col && !r.mentioned.empty()) h.col = r.mentioned.front();
       // The action stands even when no new name is found, so name may be unset after a rename.
       h.name = rename_to(r);
       return true;
     },
     "rename"},
    {27,
     [](const Reading& r, const Flags&, Hints&) {
       // Must precede sort at step 42, because "unsort" and "clear the sort" both contain "sort".
       return any(r,
                  {"remove the sort", "clear the sort", "unsort", "original order", "undo the sort", "stop sorting"});
     },
     "clear_sort"},
    {28,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"sql console", "sql panel", "write sql", "run some sql", "open sql", "raw sql"});
     },
     "sql"},
    {29,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"folder of files", "whole folder", "every file in the folder", "batch process",
                      "process the folder", "run this on the folder"});
     },
     "batch"},
    {30,
     [](const Reading& r, const Flags&, Hints&) {
       // Must precede the redaction tests: "scan for pii" contains "pii", one of the
       // redaction_words, but asks only for a report.
       return any(r,
                  {"privacy scan", "scan for pii", "scan for personal", "privacy report", "what personal data is in"});
     },
     "scan"},
    {31,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"skipped line", "rejected line", "bad line", "lines that failed", "what was skipped"});
     },
     "rejects"},
    {32,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"open the notes", "show the notes", "my notes", "add a note"});
     },
     "notes"},
    {33,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"timeline", "history of changes", "what have i done", "show the steps"});
     },
     "timeline"},
    {34,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"save the session", "save this session", "save my session"});
     },
     "session_save"},
    {35,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"open a session", "load a session", "open the session", "restore a session"});
     },
     "session_open"},
    {36,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"save a recipe", "save the recipe", "save these steps", "save this as a recipe"});
     },
     "recipe_save"},
    {37,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"apply a recipe", "apply the recipe", "replay the steps", "run the recipe"});
     },
     "recipe_apply"},
    {38,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"compliance certificate", "bates", "privilege log", "audit log", "evidentiary"});
     },
     "certificate"},
    {39,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r,
                  {"delete the selected row", "delete selected rows", "delete these rows", "remove the selected row"});
     },
     "delrows"},
    {40,
     [](const Reading& r, const Flags&, Hints& h) {
       // An explicit row phrase outranks the words for first and last. row is text, so "last" can
       // stand beside numbers, and it stays unset if no number follows the phrase.
       if (any_of(r, goto_phrases)) {
         h.row = number_after(r.low, goto_phrases);
       } else if (any(r, {"first row", "top of the file", "beginning of the file"})) {
         h.row = "1";
       } else if (any(r, {"last row", "bottom of the file", "end of the file"})) {
         h.row = "last";
       } else {
         return false;
       }
       return true;
     },
     "goto"},
    {41,
     [](const Reading& r, const Flags&, Hints& h) {
       if (!any(r, {"find ", "search for", "look for", "locate "})) return false;
       // As at step 8, the needle may be missing and the action still holds.
       h.needle = needle(r, search_here);
       return true;
     },
     "find"},
    {42,
     [](const Reading& r, const Flags&, Hints& h) {
       if (any(r, {"sort", "order by", "arrange", "rank"})) return true;
       // A direction read earlier is enough on its own only when exactly one column is mentioned;
       // with two it would be unclear which to sort by.
       if (h.dir && r.mentioned.size() == 1) return true;
       // A superlative alone is not a sort; it also needs a placement. With amount as the only
       // column, "biggest amount first" passes and "show the biggest amount" does not.
       return r.mentioned.size() == 1 &&
              any(r, {"biggest", "largest", "highest", "smallest", "lowest", "newest", "oldest"}) &&
              any(r, {" first", " at the top", " on top", " to the top"});
     },
     "sort"},
    {43,
     [](const Reading& r, const Flags&, Hints& h) {
       // Includes common misspellings. The array behind the list lives as long as this variable,
       // so it can be tested here and again when the rule is chosen.
       const List hipaa = {"hipaa", "hippa", "hipa", "phi", "safe harbor"};
       if (!any(r, {"gdpr", "gdrp", "rgpd", "general data protection"}) && !any(r, hipaa)) return false;
       // Naming the law is not enough: the request must also speak of redacting or of applying a
       // rule, or it goes on to the later tests.
       if (!any_of(r, redaction_words) && !any(r, {"compliance", "rule", "standard", "apply", "mode"})) return false;
       // One rule only is kept, and a request that names both laws gets hipaa.
       h.rule = any(r, hipaa) ? "hipaa" : "gdpr";
       return true;
     },
     "redact_rule"},
    {44,
     [](const Reading& r, const Flags&, Hints& h) {
       if (!any_of(r, redaction_words)) return false;
       if (!r.whole_file) {
         h.action = "redact";
         return true;
       }
       // An empty result falls back to the single column in col, if there is one. redact_cols is
       // chosen only when cols is not empty, so that action comes with at least one column.
       h.cols = redacted(r);
       if (h.cols.empty() && h.col) h.cols = {*h.col};
       h.action = h.cols.empty() ? "redact" : "redact_cols";
       return true;
     },
     "redact"},
    {45,
     [](const Reading& r, const Flags&, Hints&) {
       return any(r, {"mask", "obfuscate"});
     },
     "mask"},
    {46,
     [](const Reading& r, const Flags&, Hints&) {
       // The second half allows the column's name between verb and noun: "take out the vendor
       // column" matches no listed phrase but has both "take out " and " column".
       return any(r, {"remove the column", "drop the column", "drop column", "delete the column", "take out the column",
                      "get rid of the column", "we do not need the", "we don't need the", "lose the column",
                      "without the column"}) ||
              (any(r, {"take out ", "get rid of "}) && r.has(" column"));
     },
     "hide"},
    {47,
     [](const Reading& r, const Flags&, Hints& h) {
       // The words must stand alone, because as substrings "graph" would match "paragraph" and
       // "pie" would match "pieces". The word set is built once in the capture, not once for each
       // candidate, and a chart kind read earlier needs none of these words.
       return h.kind || std::ranges::any_of(List{"chart", "graph", "plot", "pie", "histogram"},
                                            [words = WholeWords(r.text)](std::string_view w) { return words.has(w); });
     },
     "chart"},
    {48,
     [](const Reading& r, const Flags&, Hints& h) {
       // The filtering verbs and "where " count only with a recognised column. Without one, a
       // comparison read earlier into op has to be backed by a word such as "only" or "just ".
       const bool named = !r.mentioned.empty();
       return (named &&
               any(r, {"filter", "only show", "show only", "keep only", "keep rows", "keep the rows", "exclude "})) ||
              (named && r.has("where ")) || (h.op && any(r, {"only", "where", "filter", "just ", "show me"}));
     },
     "filter"},
    {49, [](const Reading& r, const Flags&, Hints& h) { return h.agg && r.grouped; }, "chart"},
    {50,
     [](const Reading& r, const Flags&, Hints&) {
       // Loose wording, so it comes late. "summary table" contains "summary" too, but step 12 has
       // already taken it as groupby.
       return any(r, {"summarize", "summarise", "describe", "tell me about", "breakdown", "profile of", "summary",
                      "look like", "looks like"});
     },
     "summarize"},
    {51, [](const Reading& r, const Flags&, Hints& h) { return h.op && (!r.mentioned.empty() || h.col); }, "filter"},
    {52,
     [](const Reading&, const Flags& f, Hints& h) {
       // The last resort: a date pattern is named and nothing else in the request matched. A
       // target already read is kept, and iso is only the default.
       if (!f.date_pattern) return false;
       if (!h.to) h.to = "iso";
       return true;
     },
     "date_format"},
};

// The step's action key; the redaction test picks one of two itself.
void set_action(const Test& t, Hints& h) {
  // Writing the table's action at step 44 would overwrite redact_cols with redact. An empty
  // action, as at steps 1 and 19, leaves h.action exactly as the test or an earlier reading left
  // it.
  if (t.step == 1 || t.step == 44 || t.action.empty()) return;
  h.action = t.action;
}

// The name after a phrase, recorded as missing when no column answers to it.
void missing_unless_found(const Reading& r, Hints& h, std::optional<std::string> name) {
  // Only missing is written here. A name that does resolve is not copied into col, so col stays
  // unset in that case too.
  if (name && !r.schema.resolve(*name)) h.missing = std::move(name);
}

}  // namespace

// An action of "add" set beforehand is final and skips the table. If no test holds, action keeps
// whatever value it had on entry.
void decide(const Reading& r, Hints& h) {
  if (is(h.action, "add")) return;
  const Flags f{any_of(r, date_pattern_words), any_of(r, date_format_words), any_of(r, number_words),
                any_of(r, conversion_verbs)};
  for (const Test& t : tests) {
    if (!t.holds(r, f, h)) continue;
    set_action(t, h);
    return;
  }
}

// The direct assignments below fill only fields that are still unset, so what was read earlier
// takes precedence over these guesses and defaults.
void complete(const Reading& r, Hints& h) {
  // No test in the table names highlight; it gets here through sheet_action or was set before
  // decide ran. It needs the same value and comparison as a filter.
  if (is(h.action, "filter") || is(h.action, "highlight")) {
    // Goes from the most certain source to the least: quoted text, then a number after a
    // comparison, then whatever follows a linking phrase. "amount over 500" stops at the second
    // and gives 500.
    if (!h.value) {
      h.value = quoted(r.text);
      if (!h.value) h.value = number_after(r.low, value_number_phrases);
      if (!h.value) h.value = text_after(r.text, r.low, value_word_phrases);
    }
    if (!h.op) {
      // The column the comparison is about: col if set, else the first mentioned. Without either,
      // the value cannot count as measurable and op becomes contains.
      const std::optional<std::string> target =
          h.col ? h.col : (r.mentioned.empty() ? std::nullopt : std::optional(r.mentioned.front()));
      const bool measurable = target && r.schema.measurable(*target);
      if (!h.value) {
        h.op = "contains";
      } else {
        std::string bare;
        for (std::size_t i = 0; i < h.value->size();) {
          const text::Char c = text::decode(*h.value, i);
          // Compares decoded characters because the pound and euro signs take more than one byte
          // in UTF-8, so a byte by byte test would miss them.
          if (c.code != U'$' && c.code != U',' && c.code != U'£' && c.code != U'€') bare.append(*h.value, i, c.size);
          i += c.size;
        }
        // equals needs both a measurable column and a value that reads as a number. "$1,200"
        // becomes "1200" and gives equals on such a column, but contains on a text column. The
        // stripped copy serves this test only; h.value keeps its symbols.
        h.op = measurable && nl::read_number(text::trim_space(bare)) ? "equals" : "contains";
      }
    }
  }
  if (is(h.action, "chart")) {
    // Runs before the defaults below, so that count and auto fill only what is still unset
    // afterwards.
    if (h.kind && std::ranges::find(two_column_kinds, *h.kind) != std::end(two_column_kinds))
      parse_pivot(r.text, r.low, r.schema, h);
    if (!h.agg) h.agg = "count";
    if (!h.kind) h.kind = "auto";
  }
  // A sort with none of these words leaves dir unset.
  if (is(h.action, "sort") && !h.dir) {
    if (any(r, {"highest", "largest", "biggest", "most", "top", "newest"}))
      h.dir = "desc";
    else if (any(r, {"lowest", "smallest", "least", "oldest"}))
      h.dir = "asc";
  }
  // Looks for a column name the schema does not know, so that it can be reported as missing.
  // Nothing is searched for when a column or a missing name is already recorded.
  if (is(h.action, "date_format") && !h.col && !h.missing) {
    auto name = ref_after(r.text, date_column_phrases);
    if (!name) name = ref_after(r.text, reformat_verbs);
    missing_unless_found(r, h, std::move(name));
  }
  // The wording is tested as well as the action, because step 19 ends the decision with no action,
  // and a name given in such a request still has to be checked.
  const bool names_a_column = h.how || is(h.action, "clean") || is(h.action, "split") || is(h.action, "dedupe") ||
                              is(h.action, "replace") || is(h.action, "tonumber") ||
                              any(r, {"duplicate", "dedupe", "dupes", "split "}) || r.has("separate ");
  // missing may have just been set by the date block above, and this check keeps that first
  // finding from being replaced.
  if (names_a_column && !h.col && !h.missing) {
    auto name = mark_ref(r.text, dup_split_phrases);
    if (!name) name = mark_ref(r.text, clean_verbs);
    missing_unless_found(r, h, std::move(name));
  }
}

}  // namespace zarnu::hints::extractor
