/*
 * Turns a request (a column, a measure and a split, none of them required) and statistics on pairs
 * of columns into one suggested chart with a sentence saying why. It works in two steps: needs
 * lists the pairs whose statistics the request calls for, and choose then reads those statistics
 * to pick the chart. Both follow the same branches and share the same limits and pair builders, so
 * a change to one has to be matched in the other. A pair without a statistic reads as 0, so a
 * mismatch skews the suggestion without raising an error.
 */
#include "chartpick/choice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zarnu::chartpick {
namespace {

// Looked for anywhere in a lowercased name, so entries must be lowercase. The size must match the
// list: a spare slot would hold an empty word, which is found in every name and would make every
// measure a sum.
constexpr std::array<std::string_view, 19> SUM_WORDS = {
    "amount", "revenue", "sales", "cost", "quantity", "qty",    "total",   "spend",  "units", "fee",
    "paid",   "billing", "income", "profit", "volume", "kwh", "mrr", "on_hand", "stock"};

// The automatic choice looks at this many measures for effects, and this many dates and measures for trends.
constexpr std::size_t EFFECT_MEASURES = 4;
constexpr std::size_t TREND_DATES = 2;
constexpr std::size_t TREND_MEASURES = 3;
// How much a kind of finding counts against the others.
constexpr double EFFECT_WEIGHT = 1.1;
constexpr double TREND_WEIGHT = 0.8;
constexpr double LINK_WEIGHT = 0.9;

bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string two_decimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Takes a share from 0 to 1. Rounding first sends ties away from zero, so 0.125 gives 13%.
std::string percent(double share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%%", std::round(share * 100));
  return text;
}

// The order of the names matters: effects are keyed by measure then category, trends by date then
// measure, links by the column asked about then its partner.
double value_of(const std::map<Pair, double>& values, std::string_view a, std::string_view b) {
  auto at = values.find(Pair{std::string(a), std::string(b)});
  return at == values.end() ? 0 : at->second;
}

ChartPick line(std::string_view date, std::string_view measure) {
  return {std::string(date), std::string(measure), agg_for(measure), "line", std::nullopt,
          std::string(measure) + " moves most clearly over " + std::string(date) + "."};
}

// The strictly largest trend of the date over the measures, the first of equal ones.
std::optional<Best> best_trend(const std::vector<std::string>& measures, std::string_view date,
                               const std::map<Pair, double>& trends) {
  std::optional<Best> best;
  for (const std::string& m : measures) {
    const double t = value_of(trends, date, m);
    if (!best || t > best->value) best = Best{m, t};
  }
  return best;
}

// Each pair appears once, the earlier category first, and that order is also the key of its link.
// With A, B and C where B has more than PAIR_MOST values, only (A, C) comes out.
std::vector<Pair> category_pairs(const std::vector<Category>& categories) {
  std::vector<Pair> out;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (categories[i].distinct > PAIR_MOST) continue;
    for (std::size_t j = i + 1; j < categories.size(); ++j)
      if (categories[j].distinct <= PAIR_MOST) out.emplace_back(categories[i].name, categories[j].name);
  }
  return out;
}

std::vector<std::string> first(const std::vector<std::string>& list, std::size_t n) {
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size()))};
}

// Candidates are collected as effects, then trends, then links, which is also the order that
// settles equal scores.
std::optional<ChartPick> automatic(const Facts& facts, const Statistics& st) {
  struct Scored {
    double score;
    ChartPick pick;
  };
  std::vector<Scored> candidates;
  for (const std::string& m : first(facts.measures, EFFECT_MEASURES)) {
    auto best = best_effect(facts.categories, m, st.effects);
    if (best && best->value >= EFFECT_FLOOR)
      candidates.push_back({best->value * EFFECT_WEIGHT,
                            measure_chart(best->name, distinct_of(facts.categories, best->name), m, best->value)});
  }
  for (const std::string& d : first(facts.dates, TREND_DATES))
    for (const std::string& m : first(facts.measures, TREND_MEASURES)) {
      const double t = value_of(st.trends, d, m);
      if (t >= TREND_FLOOR) candidates.push_back({t * TREND_WEIGHT, line(d, m)});
    }
  for (const auto& [a, b] : category_pairs(facts.categories)) {
    const double s = value_of(st.links, a, b);
    if (s >= LINK_FLOOR)
      candidates.push_back(
          {s * LINK_WEIGHT, pair_chart(a, b, distinct_of(facts.categories, a), distinct_of(facts.categories, b), s)});
  }
  // The highest score, the first collected of equal ones; a score that does not compare never wins.
  const Scored* top = nullptr;
  for (const Scored& c : candidates)
    if (!std::isnan(c.score) && (!top || c.score > top->score)) top = &c;
  if (top) return top->pick;

  const Category* near = nullptr;
  // Distance from 6 distinct values, subtracted whichever way round stays non-negative: 4 is 2
  // away and 9 is 3 away, so the category with 4 is preferred.
  auto off = [](const Category& c) { return c.distinct > 6 ? c.distinct - 6 : 6 - c.distinct; };
  for (const Category& c : facts.categories)
    if (!near || off(c) < off(*near)) near = &c;
  // Without categories there is nothing to count by, so no chart is suggested even if the file has
  // dates and measures.
  if (!near) return std::nullopt;
  return ChartPick{near->name, std::nullopt, "count", near->distinct < 7 ? "donut" : "bar", std::nullopt,
                   "Nothing in this file stands out strongly, so this shows how the rows split by " + near->name + "."};
}

}  // namespace

// Only ASCII letters are lowercased. "Unit_Cost" contains "cost" and is summed; "Temperature"
// contains none of the words and is averaged.
std::string agg_for(std::string_view measure) {
  std::string lower(measure);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view w : SUM_WORDS)
    if (lower.find(w) != std::string::npos) return "sum";
  return "avg";
}

// Callers do not test for NOT_A_CATEGORY; they compare it with their limits like any other count.
std::uint64_t distinct_of(const std::vector<Category>& categories, std::string_view name) {
  for (const Category& c : categories)
    if (c.name == name) return c.distinct;
  return NOT_A_CATEGORY;
}

// Cramér's V with the correction for small samples, from a chi-squared over n rows and a table of
// k by r values. With chi2 50.5, n 101, k 2 and r 3: k2 is 0.99, r2 is 1.96, and the result is
// sqrt((0.5 - 0.02) / 0.99), about 0.70.
double strength(std::optional<double> chi2, std::optional<double> n, std::uint64_t k, std::uint64_t r) {
  // A column with one value cannot vary with another, and at least two rows keep the divisor n - 1
  // from reaching zero.
  if (!chi2 || !n || k < 2 || r < 2 || *n < 2) return 0;
  const double kd = static_cast<double>(k), rd = static_cast<double>(r), nd = *n;
  const double k2 = kd - (kd - 1) * (kd - 1) / (nd - 1) - 1;
  const double r2 = rd - (rd - 1) * (rd - 1) / (nd - 1) - 1;
  const double m = std::min(k2, r2);
  // Many values over few rows push the corrected size below zero: k and r of 5 over 4 rows give
  // about -1.33.
  if (m <= 0) return 0;
  // A chi-squared below what chance alone would give makes the difference negative; the floor of 0
  // keeps it out of the square root.
  return std::sqrt(std::max(*chi2 / nd - (kd - 1) * (rd - 1) / (nd - 1), 0.0) / m);
}

// Empty only when there are no categories. The best may still be 0, so callers compare it with
// EFFECT_FLOOR or let measure_chart word it as weak.
std::optional<Best> best_effect(const std::vector<Category>& categories, std::string_view measure,
                                const std::map<Pair, double>& effects) {
  std::optional<Best> best;
  for (const Category& c : categories) {
    const double e = value_of(effects, measure, c.name);
    if (!best || e > best->value) best = Best{c.name, e};
  }
  return best;
}

// Used both to request links and to read them, so the two agree. The limit applies to the
// partners, not to the column itself.
std::vector<std::string> partner_candidates(const std::vector<Category>& categories, std::string_view column) {
  std::vector<std::string> out;
  for (const Category& c : categories)
    if (c.name != column && c.distinct <= PAIR_MOST) out.push_back(c.name);
  return out;
}

std::optional<Best> best_partner(const std::vector<Category>& categories, std::string_view column,
                                 const std::map<Pair, double>& links) {
  std::optional<Best> best;
  for (const std::string& c : partner_candidates(categories, column)) {
    const double s = value_of(links, column, c);
    if (!best || s > best->value) best = Best{c, s};
  }
  return best;
}

// The effect changes only the sentence, while the number of categories sets the chart: 12 give a
// column chart, 13 a bar chart.
ChartPick measure_chart(std::string_view category, std::uint64_t distinct, std::string_view measure, double effect) {
  const std::string c(category), m(measure), p = percent(effect);
  return {c,
          m,
          agg_for(measure),
          distinct < 13 ? "column" : "bar",
          std::nullopt,
          effect >= EFFECT_FLOOR
              ? c + " explains " + p + " of the differences in " + m + ", more than any other column."
              : "Nothing in this file changes " + m + " much. " + c + " makes the most difference, and it explains only " +
                    p + "."};
}

// The two limits differ, so order matters: 8 values by 6 are stacked, but 6 by 8 become a heatmap.
ChartPick pair_chart(std::string_view a, std::string_view b, std::uint64_t da, std::uint64_t db, double s) {
  const std::string x(a), y(b);
  return {x,
          std::nullopt,
          "count",
          da < 9 && db < 7 ? "stacked-column" : "heatmap",
          y,
          s >= LINK_FLOOR ? x + " and " + y + " go together more than any other pair of columns (strength " +
                                two_decimals(s) + " on a 0 to 1 scale)."
                          : "No two columns are strongly linked in this file. " + x + " and " + y +
                                " are the closest pair, and only weakly."};
}

Needs needs(const Request& rq, const Facts& facts) {
  Needs out;
  auto effects_of = [&](const std::string& m) {
    for (const Category& c : facts.categories) out.effects.emplace_back(m, c.name);
  };
  auto partners_of = [&](const std::string& column) {
    for (const std::string& c : partner_candidates(facts.categories, column)) out.links.emplace_back(column, c);
  };
  if (rq.column) {
    const std::string& col = *rq.column;
    // The measure is only drawn here; the one open question is which category to split by, so
    // links are enough.
    if (rq.measure && rq.split) {
      partners_of(col);
    } else if (!rq.measure && has(facts.measures, col)) {
      // Without a split the column becomes a histogram, which needs no statistics.
      if (rq.split) effects_of(col);
    } else if (has(facts.dates, col)) {
      // A given measure is drawn over the date without comparison, so trends matter only when the
      // measure is still to be found.
      if (!rq.measure)
        for (const std::string& m : facts.measures) out.trends.emplace_back(col, m);
    } else if (!rq.measure && rq.split) {
      partners_of(col);
    }
    return out;
  }
  if (rq.measure) {
    effects_of(*rq.measure);
    return out;
  }
  // These must be the same cuts that automatic makes, or it would score pairs nobody asked for as
  // 0.
  for (const std::string& m : first(facts.measures, EFFECT_MEASURES)) effects_of(m);
  for (const std::string& d : first(facts.dates, TREND_DATES))
    for (const std::string& m : first(facts.measures, TREND_MEASURES)) out.trends.emplace_back(d, m);
  out.links = category_pairs(facts.categories);
  return out;
}

std::optional<ChartPick> choose(const Request& rq, const Facts& facts, const Statistics& st) {
  if (!rq.column) {
    if (!rq.measure) return automatic(facts, st);
    auto best = best_effect(facts.categories, *rq.measure, st.effects);
    if (!best) return std::nullopt;
    return measure_chart(best->name, distinct_of(facts.categories, best->name), *rq.measure, best->value);
  }
  const std::string& col = *rq.column;
  const bool is_measure = has(facts.measures, col), is_date = has(facts.dates, col);
  // Tested before the column's type, so a number or date column with both a measure and a split is
  // also stacked by its closest category.
  if (rq.measure && rq.split) {
    auto partner = best_partner(facts.categories, col, st.links);
    if (!partner) return std::nullopt;
    return ChartPick{col, *rq.measure, agg_for(*rq.measure), "stacked-column", partner->name,
                     partner->name + " is the column most closely linked to " + col + " (strength " +
                         two_decimals(partner->value) + ")."};
  }
  if (!rq.measure && is_measure) {
    if (!rq.split)
      return ChartPick{col, std::nullopt, "count", "histogram", std::nullopt,
                       col + " is a number, so this shows where its values cluster."};
    // The column asked about becomes the measure, and the category that explains most of it takes
    // the axis.
    auto best = best_effect(facts.categories, col, st.effects);
    if (!best) return std::nullopt;
    return measure_chart(best->name, distinct_of(facts.categories, best->name), col, best->value);
  }
  if (is_date) {
    if (rq.measure) return line(col, *rq.measure);
    // A trend below the floor is not worth showing, so the chart falls back to counting rows per
    // date.
    auto best = best_trend(facts.measures, col, st.trends);
    if (best && best->value >= TREND_FLOOR) return line(col, best->name);
    return ChartPick{col, std::nullopt, "count", "line", std::nullopt, "How many rows fall on each " + col + "."};
  }
  if (rq.measure) {
    const std::string agg = agg_for(*rq.measure);
    return ChartPick{col, *rq.measure, agg, "bar", std::nullopt,
                     (agg == "sum" ? "total " : "average ") + *rq.measure + " for each " + col + "."};
  }
  if (rq.split) {
    auto partner = best_partner(facts.categories, col, st.links);
    // Happens when no other category is within PAIR_MOST values.
    if (!partner) return std::nullopt;
    return pair_chart(col, partner->name, distinct_of(facts.categories, col),
                      distinct_of(facts.categories, partner->name), partner->value);
  }
  // What is left is neither a measure nor a date, with no measure or split asked for: 6 values
  // give a donut, 7 a bar chart.
  const std::uint64_t d = distinct_of(facts.categories, col);
  if (d < 7)
    return ChartPick{col, std::nullopt, "count", "donut", std::nullopt,
                     col + " has only " + std::to_string(d) + " values, so this shows how the whole splits up."};
  return ChartPick{col, std::nullopt, "count", "bar", std::nullopt, "How many rows each " + col + " has, largest first."};
}

}  // namespace zarnu::chartpick
