/*
 * Turns the wording of a request into fixed keys in two steps that share one read-only reading of
 * it. The reading is filled first, then handed by const reference to decide and after that to
 * complete, which both write their results into the same Hints object. The tables pair a phrase
 * with the key it stands for, and many phrases may lead to one key. Phrases are written in lower
 * case because matching runs on the lower-cased request, so a row with a capital letter could not
 * match. The tables are inline constexpr, which lets several source files include them and still
 * share one copy.
 */
#pragma once

// What both phases of the extractor share: the request as read once, and the phrase tables of
// the value-like fields. Internal to the extractor.

#include <string>
#include <string_view>
#include <vector>

#include "hints/hints.hpp"
#include "hints/phrases.hpp"
#include "nl/schema.hpp"

namespace zarnu::hints::extractor {

// Owns the lower-cased copy and the column name lists, but only borrows the request text and the
// schema. Both must outlive the reading, so don't build it from a temporary string or keep it
// after the call that made it. The reference member has to be bound at construction and also rules
// out assigning one reading to another. The numeric columns and the others together make up the
// mentioned list, so a change to that list has to be carried into both.
struct Reading {
  std::string_view text;  // as typed
  std::string low;        // lower-cased
  const nl::Schema& schema;
  std::vector<std::string> mentioned;  // longest name first
  std::vector<std::string> numbers;    // the mentioned columns that are numeric, in that order
  std::vector<std::string> texts;      // the others
  bool grouped = false;                // " per ", " by ", " for each" ...
  bool whole_file = true;              // false when the request speaks of all personal data or the whole file

  // A plain substring search with no notion of word boundaries: "sum" is also found in "summary".
  // A phrase that must stand as a word therefore brings its own spaces, as " per " does, but then
  // it is not found at the very start or end of the request. In "sales per region" it matches at
  // position 5. The phrase must be lower case, and an empty phrase is found in any request.
  bool has(std::string_view phrase) const { return low.find(phrase) != std::string::npos; }
};

// Phase two: the action key by the ordered tests, then the fields that depend on it.
void decide(const Reading& r, Hints& h);
// Call it after decide on the same Hints object, since the fields it fills depend on the action
// key chosen there. It returns nothing; its result is what it leaves in h.
void complete(const Reading& r, Hints& h);

// The key tells which end of the order comes first. "Newest first" is "desc" because a later date
// counts as the greater value, so 2024 comes before 2023, and "oldest first" is "asc" for the same
// reason. "Ascending" is not a substring of "descending", so those two rows cannot both match on
// the one word.
inline constexpr PhrasePair direction_table[] = {
    {"descending", "desc"},   {"highest first", "desc"}, {"largest first", "desc"}, {"biggest first", "desc"},
    {"newest first", "desc"}, {"at the top", "asc"},     {"high to low", "desc"},   {"z to a", "desc"},
    {"ascending", "asc"},     {"lowest first", "asc"},   {"smallest first", "asc"}, {"oldest first", "asc"},
    {"low to high", "asc"},   {"a to z", "asc"}};
// Several wordings fold into one coarse key, and some meaning is lost on the way. "At least 10"
// and "more than 10" both give "gt", though only the first includes 10 itself; comparison_phrase
// hands back the matched wording so that the difference can still be seen. Negated rows stand
// before their positive counterparts because they can overlap: "not equal to" holds both "not
// equal" and "equal to", and "not containing" holds "containing". Read in row order, the negation
// wins. The trailing space in "over " and "under " keeps them from matching "overall" or
// "underlying".
inline constexpr PhrasePair comparison_table[] = {{"does not contain", "not_contains"},
                                                  {"doesn't contain", "not_contains"},
                                                  {"not containing", "not_contains"},
                                                  {"greater than", "gt"},
                                                  {"more than", "gt"},
                                                  {"larger than", "gt"},
                                                  {"bigger than", "gt"},
                                                  {"at least", "gt"},
                                                  {"above", "gt"},
                                                  {"over ", "gt"},
                                                  {"less than", "lt"},
                                                  {"fewer than", "lt"},
                                                  {"smaller than", "lt"},
                                                  {"below", "lt"},
                                                  {"under ", "lt"},
                                                  {"is not", "not_equals"},
                                                  {"isn't", "not_equals"},
                                                  {"not equal", "not_equals"},
                                                  {"exactly", "equals"},
                                                  {"equals", "equals"},
                                                  {"equal to", "equals"},
                                                  {"contains", "contains"},
                                                  {"containing", "contains"},
                                                  {"starts with", "contains"},
                                                  {"includes", "contains"}};
// Longer forms such as "median of" and "sum of" give the same key as the bare word, so they matter
// only where the matched phrase itself is used, not just its key. Some words here also appear in
// other tables' phrases: "largest first" is a sort direction, yet it holds "largest", which stands
// for "max". A match in this table alone therefore does not prove that the request asks for an
// aggregate.
inline constexpr PhrasePair aggregate_table[] = {{"how many", "count"},
                                                 {"number of", "count"},
                                                 {"count of", "count"},
                                                 {"count", "count"},
                                                 {"median of", "median"},
                                                 {"median", "median"},
                                                 {"average", "avg"},
                                                 {"avg", "avg"},
                                                 {"mean", "avg"},
                                                 {"total", "sum"},
                                                 {"sum of", "sum"},
                                                 {"sum", "sum"},
                                                 {"maximum", "max"},
                                                 {"largest", "max"},
                                                 {"highest", "max"},
                                                 {"minimum", "min"},
                                                 {"smallest", "min"},
                                                 {"lowest", "min"},
                                                 {"unique count", "distinct"},
                                                 {"distinct count", "distinct"},
                                                 {"distinct", "distinct"},
                                                 {"unique", "distinct"},
                                                 {"std dev", "stddev"},
                                                 {"standard deviation", "stddev"},
                                                 {"stddev", "stddev"}};
// Rows go from the specific to the general because the phrases nest. "100% stacked bar" also holds
// "stacked bar" and "bar", which stand for three different kinds, so a scan in row order must meet
// the longest first. In the same way "stacked column chart" reaches "stacked column" before
// "column chart", and "vertical bar" comes before the bare "bar", which closes the table. A new
// phrase that contains an existing one belongs above it. "Column" has no row of its own, as the
// bare word also turns up in requests that merely speak of a data column. Some rows describe what
// the reader wants to see instead of naming a chart, such as "trend" for a line or "quartile" for
// a box.
inline constexpr PhrasePair chart_kind_table[] = {{"100% stacked column", "full-column"},
                                                  {"100% stacked bar", "full-bar"},
                                                  {"100% column", "full-column"},
                                                  {"100% bar", "full-bar"},
                                                  {"100 percent column", "full-column"},
                                                  {"100 percent bar", "full-bar"},
                                                  {"full column", "full-column"},
                                                  {"full bar", "full-bar"},
                                                  {"stacked column", "stacked-column"},
                                                  {"stacked bar", "stacked-bar"},
                                                  {"grouped column", "grouped-column"},
                                                  {"grouped bar", "grouped-bar"},
                                                  {"clustered column", "grouped-column"},
                                                  {"clustered bar", "grouped-bar"},
                                                  {"heatmap", "heatmap"},
                                                  {"heat map", "heatmap"},
                                                  {"treemap", "treemap"},
                                                  {"tree map", "treemap"},
                                                  {"sunburst", "sunburst"},
                                                  {"sankey", "sankey"},
                                                  {"pareto", "pareto"},
                                                  {"waterfall", "waterfall"},
                                                  {"donut", "donut"},
                                                  {"doughnut", "donut"},
                                                  {"pie", "pie"},
                                                  {"histogram", "histogram"},
                                                  {"distribution", "histogram"},
                                                  {"spread", "box"},
                                                  {"box plot", "box"},
                                                  {"boxplot", "box"},
                                                  {"box-and-whisker", "box"},
                                                  {"quartile", "box"},
                                                  {"lollipop", "lollipop"},
                                                  {"dot plot", "lollipop"},
                                                  {"area chart", "area"},
                                                  {"area graph", "area"},
                                                  {"line chart", "line"},
                                                  {"line graph", "line"},
                                                  {"trend", "line"},
                                                  {"over time", "line"},
                                                  {"column chart", "column"},
                                                  {"vertical bar", "column"},
                                                  {"vertical", "column"},
                                                  {"bar", "bar"}};
// The key names the masking style and need not resemble the wording: "domain" gives "email". Digit
// and word forms need separate rows, since "last 4" is not found in "last four".
inline constexpr PhrasePair mask_style_table[] = {
    {"last 4", "last4"},          {"last four", "last4"},    {"hash", "hash"},       {"initials", "initials"},
    {"year only", "year"},        {"just the year", "year"}, {"network", "network"}, {"domain", "email"},
    {"first character", "first"}, {"first letter", "first"}};
// "Capitali" is cut short on purpose of matching "capitalise", "capitalize" and "capitalised" with
// one row. It is not part of "capitals", so "in capitals" gives "upper" while "capitalise the
// names" gives "title"; shortening it to "capital" would blur the two. A phrase must appear
// unbroken, which is why the email rows list forms with and without "the" as well as both
// spellings: "normalise email" is not found in "normalise the email".
inline constexpr PhrasePair clean_method_table[] = {{"trim", "trim"},
                                                    {"strip the space", "trim"},
                                                    {"remove the space", "trim"},
                                                    {"extra space", "trim"},
                                                    {"whitespace", "trim"},
                                                    {"upper case", "upper"},
                                                    {"uppercase", "upper"},
                                                    {"capitals", "upper"},
                                                    {"all caps", "upper"},
                                                    {"lower case", "lower"},
                                                    {"lowercase", "lower"},
                                                    {"title case", "title"},
                                                    {"titlecase", "title"},
                                                    {"capitali", "title"},
                                                    {"proper case", "title"},
                                                    {"currency format", "currency"},
                                                    {"currency symbol", "currency"},
                                                    {"money format", "currency"},
                                                    {"dollar sign", "currency"},
                                                    {"thousands separator", "currency"},
                                                    {"ip address", "ip"},
                                                    {"ip addresses", "ip"},
                                                    {"port number off", "ip"},
                                                    {"normalise email", "email"},
                                                    {"normalize email", "email"},
                                                    {"normalise the email", "email"},
                                                    {"normalize the email", "email"},
                                                    {"clean the email", "email"},
                                                    {"clean up the email", "email"},
                                                    {"tidy the email", "email"},
                                                    {"tidy up the email", "email"},
                                                    {"mailto", "email"}};
// Patterns with a time stand above the same pattern without one, because "dd/mm/yyyy hh:mm"
// contains "dd/mm/yyyy"; in the other order a row-by-row scan would stop at the date and drop the
// time. Keep day-first and month-first wordings strictly apart: 03/04/2024 is 3 April under one
// and 4 March under the other, and a mix-up yields a valid but different date. "Timestamp" has its
// own key, separate from the "iso_time" that "date and time" gives.
inline constexpr PhrasePair date_format_table[] = {{"yyyy-mm-dd hh:mm", "iso_time"},
                                                   {"yyyy-mm-dd", "iso"},
                                                   {"dd/mm/yyyy hh:mm", "day_first_time"},
                                                   {"dd/mm/yyyy", "day_first"},
                                                   {"mm/dd/yyyy", "month_first"},
                                                   {"dd mmm yyyy", "written"},
                                                   {"iso 8601", "iso"},
                                                   {"iso format", "iso"},
                                                   {"iso", "iso"},
                                                   {"year first", "iso"},
                                                   {"sortable", "iso"},
                                                   {"day first", "day_first"},
                                                   {"day/month", "day_first"},
                                                   {"day month year", "day_first"},
                                                   {"european", "day_first"},
                                                   {"british", "day_first"},
                                                   {"month first", "month_first"},
                                                   {"month/day", "month_first"},
                                                   {"month day year", "month_first"},
                                                   {"american", "month_first"},
                                                   {"written month", "written"},
                                                   {"month name", "written"},
                                                   {"12 hour", "clock12"},
                                                   {"12-hour", "clock12"},
                                                   {"am/pm", "clock12"},
                                                   {"with the time", "iso_time"},
                                                   {"with time", "iso_time"},
                                                   {"date and time", "iso_time"},
                                                   {"timestamp", "iso_stamp"}};
// "Chunk" also covers "chunks" and "chunked", and its key stands for a way of splitting the output
// instead of a file type. "Spreadsheet file" needs its second word, as "spreadsheet" alone may
// just mean the data at hand. There is no row for csv, so a request that names only that format
// finds nothing here.
inline constexpr PhrasePair export_format_table[] = {{"excel", "xlsx"},
                                                     {"xlsx", "xlsx"},
                                                     {"workbook", "xlsx"},
                                                     {"spreadsheet file", "xlsx"},
                                                     {"tsv", "tsv"},
                                                     {"tab separated", "tsv"},
                                                     {"tab-separated", "tsv"},
                                                     {"parquet", "parquet"},
                                                     {"json", "json"},
                                                     {"chunk", "chunked"},
                                                     {"split into pieces", "chunked"}};
// Here the second value is the literal separator text, not a key to be looked up later, so its
// spaces count. Comma and semicolon carry a trailing space: "Smith" and "John" joined with the
// first become "Smith, John", whereas a search for that same value in "a,b" finds nothing.
// "Semicolon" must stay above "colon", which it contains, or a scan in row order would pick ":"
// for it. The tab is asked for as "tab character", which keeps it apart from the "tab separated"
// wording of the export formats.
inline constexpr PhrasePair separator_table[] = {
    {"comma", ", "},  {"semicolon", "; "}, {"space", " "},     {"pipe", "|"},       {"dash", "-"},
    {"hyphen", "-"},  {"slash", "/"},      {"colon", ":"},     {"underscore", "_"}, {"tab character", "\t"},
    {"at sign", "@"}, {"@", "@"},          {"full stop", "."}, {"period", "."}};

}  // namespace zarnu::hints::extractor
