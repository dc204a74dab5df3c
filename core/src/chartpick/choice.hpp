#pragma once

// The chart a request gets, decided from what a sample says about the view's columns and from the statistics
// measured on it. Everything here is pure: which statistics a request needs is worked out first (`needs`), the
// caller measures them, and `choose` decides without touching a database, so the same facts and statistics
// always give the same chart.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarnu::chartpick {

// One suggested chart; the interface draws it.
struct ChartPick {
  std::string col;                     // along the axis or slices
  std::optional<std::string> measure;  // aggregated; none when rows are counted
  std::string agg;                     // "count", "sum" or "avg"
  std::string kind;                    // "bar", "column", "donut", "histogram", "line", "heatmap", "stacked-column"
  std::optional<std::string> split;    // the second column of a two-way chart
  std::string why;                     // the sentence shown with it
  bool operator==(const ChartPick&) const = default;
};

struct Category {
  std::string name;
  std::uint64_t distinct = 0;  // estimated over the sample
  bool operator==(const Category&) const = default;
};

// The view's columns as the sample shows them, each list in view order.
struct Facts {
  std::vector<std::string> measures;
  std::vector<std::string> dates;
  std::vector<Category> categories;
  bool operator==(const Facts&) const = default;
};

// What the user named: underlying names, none for not named.
struct Request {
  std::optional<std::string> column;
  std::optional<std::string> measure;
  bool split = false;
};

using Pair = std::pair<std::string, std::string>;

// The statistics a request needs, each once, in the order they are looked at.
struct Needs {
  std::vector<Pair> effects;  // (measure, category): the share of the measure's variance the category explains
  std::vector<Pair> links;    // (column, column): how strongly the two go together
  std::vector<Pair> trends;   // (date, measure): how steadily the measure's monthly total moves
  bool operator==(const Needs&) const = default;
};

// Their values, keyed as in Needs.
struct Statistics {
  std::map<Pair, double> effects, links, trends;
};

// The best of a search: the winning column and its value.
struct Best {
  std::string name;
  double value = 0;
  bool operator==(const Best&) const = default;
};

// Thresholds below which a statistic is not worth a chart of its own.
inline constexpr double EFFECT_FLOOR = 0.05;
inline constexpr double TREND_FLOOR = 0.3;
inline constexpr double LINK_FLOOR = 0.1;
// Categories with more values than this are not paired.
inline constexpr std::uint64_t PAIR_MOST = 12;
// The distinct count of a column that is not a category.
inline constexpr std::uint64_t NOT_A_CATEGORY = 30;

// "sum" when the lower-cased name holds a word of totals (amount, revenue, qty, ...), else "avg".
std::string agg_for(std::string_view measure);
// The category's distinct count; NOT_A_CATEGORY when it is not one.
std::uint64_t distinct_of(const std::vector<Category>& categories, std::string_view name);

// The bias-corrected Cramér's V of a contingency table: χ², n pairs, k and r distinct values; 0 when either is
// missing or the table is too small to say.
double strength(std::optional<double> chi2, std::optional<double> n, std::uint64_t k, std::uint64_t r);

// The category explaining the measure best (the first of equal effects), none without categories.
std::optional<Best> best_effect(const std::vector<Category>& categories, std::string_view measure,
                                const std::map<Pair, double>& effects);
// The category of at most PAIR_MOST values, other than the column, most strongly linked to it (the first of equal
// strengths); none when no category qualifies.
std::optional<Best> best_partner(const std::vector<Category>& categories, std::string_view column,
                                 const std::map<Pair, double>& links);
// The categories best_partner looks at.
std::vector<std::string> partner_candidates(const std::vector<Category>& categories, std::string_view column);

ChartPick measure_chart(std::string_view category, std::uint64_t distinct, std::string_view measure, double effect);
ChartPick pair_chart(std::string_view a, std::string_view b, std::uint64_t da, std::uint64_t db, double strength);

Needs needs(const Request& request, const Facts& facts);
std::optional<ChartPick> choose(const Request& request, const Facts& facts, const Statistics& statistics);

}  // namespace zarnu::chartpick
