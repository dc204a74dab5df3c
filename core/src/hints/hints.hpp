#pragma once

// What the wording of one request says, read once before anything is asked or built: the action
// it asks for, the columns it names, the value and comparison, and the arguments of some actions.
// A plain record, filled by the phrase readers and then owned by the caller; an empty field means
// the wording said nothing about it. The static words are always words of the tables below, never
// the user's text; names in col, second, measure and cols are exact column names of the schema.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::hints {

using Word = std::optional<std::string_view>;

struct Hints {
  std::vector<std::string> cols;       // the columns to redact, in order, without repeats
  std::optional<std::string> name;     // a new column's name, or a renamed column's new name
  std::optional<std::string> expr;     // a new column's SQL expression or constant text
  std::optional<std::string> needle;   // the text to find
  std::optional<std::string> row;      // a row number as text, "1" or "last"
  std::optional<std::string> format;   // an export format (export_formats)
  std::optional<std::string> find;     // the text to replace
  std::optional<std::string> with;     // its replacement; what bad values become
  std::optional<std::string> how;      // a clean method (clean_methods)
  std::optional<std::string> sep;      // a separator to split a column at
  std::optional<std::string> to;       // a date-format name (date_formats)
  std::optional<std::string> col;      // the main column
  std::optional<std::string> second;   // a pivot's columns-across column, a chart's split column
  std::optional<std::string> missing;  // a named column the file lacks, lower-cased words
  std::optional<std::string> measure;  // the column to total or average
  std::optional<std::string> value;    // what a column is compared with
  Word action;
  Word agg;            // aggregates
  Word op;             // comparisons; "good" or "bad" for the bad-value reading
  Word dir;            // directions
  Word kind;           // chart_kinds, or "auto"
  Word mode;           // mask_styles
  Word rule;           // redaction_rules
  Word tone;           // tones, or "none" to clear the colouring
  Word fmt;            // number_formats, or "plain"
  bool split = false;  // a smart chart also chooses its best split
  bool operator==(const Hints&) const = default;
};

inline constexpr std::array<std::string_view, 8> aggregates = {"count", "sum", "avg",      "median",
                                                               "min",   "max", "distinct", "stddev"};
inline constexpr std::array<std::string_view, 6> comparisons = {"contains", "equals", "not_equals",
                                                                "gt",       "lt",     "not_contains"};
inline constexpr std::array<std::string_view, 2> directions = {"asc", "desc"};
inline constexpr std::array<std::string_view, 21> chart_kinds = {
    "full-column", "full-bar", "stacked-column", "stacked-bar", "grouped-column", "grouped-bar", "heatmap",
    "treemap",     "sunburst", "sankey",         "pareto",      "waterfall",      "donut",       "pie",
    "histogram",   "box",      "lollipop",       "area",        "line",           "column",      "bar"};
inline constexpr std::array<std::string_view, 7> mask_styles = {"last4",   "hash",  "initials", "year",
                                                                "network", "email", "first"};
inline constexpr std::array<std::string_view, 2> redaction_rules = {"hipaa", "gdpr"};
inline constexpr std::array<std::string_view, 7> clean_methods = {"trim",     "upper", "lower", "title",
                                                                  "currency", "ip",    "email"};
inline constexpr std::array<std::string_view, 8> date_formats = {
    "iso_time", "iso", "day_first_time", "day_first", "month_first", "written", "clock12", "iso_stamp"};
inline constexpr std::array<std::string_view, 6> export_formats = {"xlsx", "tsv", "parquet", "json", "chunked", "csv"};
inline constexpr std::array<std::string_view, 10> tones = {"red",  "green", "orange", "yellow", "pink",
                                                           "blue", "teal",  "purple", "brown",  "grey"};
inline constexpr std::array<std::string_view, 6> number_formats = {"usd", "eur", "gbp", "percent", "whole", "number"};

}  // namespace zarnu::hints
