/*
 * Supplies the words around a column's chart: which charts to offer, the sentence defending the
 * chosen one, and the label for the column's kind. The functions share no state and none calls
 * another; a caller passes the result of the spread calculation into the sentence builder. The
 * label table is indexed by the enum's numeric value, so its order is tied to ColKind.
 */
#include "insight/chart_words.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace zarnu::insight {

std::optional<double> spread(std::span<const double> values) {
  if (values.size() < 2) return std::nullopt;
  double lo = values[0], hi = values[0];
  for (double v : values) {
    // Comparisons with NaN are false, so min and max would skip one that follows a number and the
    // result would hide it.
    if (std::isnan(v)) return std::nullopt;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= 0) return std::nullopt;
  // Values 80 and 100 give 0.2, which the lollipop sentence prints as 20.0%. A negative smallest
  // value takes the result above 1: -50 and 100 give 1.5.
  return (hi - lo) / hi;
}

std::vector<std::string> options(ColKind kind, std::uint64_t distinct, bool measure, bool bins) {
  using V = std::vector<std::string>;
  // Up to eight distinct values count as few, which is what admits donut and pie below.
  const bool few = distinct < 9;
  // Appends the extra charts when the condition holds and returns the list, so the order of the
  // calls is the order offered.
  const auto with = [](V out, bool when, std::initializer_list<const char*> more) {
    if (when) out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  // Binned data is settled before the kind is looked at, so distinct and measure play no part in
  // it.
  if (bins) return {"histogram", "column", "area", "line", "lollipop", "box"};
  switch (kind) {
    case ColKind::whole:
    case ColKind::decimal: {
      if (measure) return {"bar", "lollipop", "column", "line", "area"};
      V out = with({"histogram", "column", "area", "line", "box"}, few, {"donut", "pie"});
      return with(std::move(out), true, {"bar", "lollipop"});
    }
    case ColKind::date:
      // Past 200 different dates the line and area charts drop out and bar leads; at exactly 200
      // the line still comes first.
      if (distinct > 200) return {"bar", "column", "lollipop"};
      return with({"line", "area", "column", "bar", "lollipop"}, few, {"donut", "pie"});
    case ColKind::flag:
      return {"donut", "pie", "bar", "column", "lollipop"};
    case ColKind::category: {
      V out = with({"bar", "lollipop", "column"}, few, {"donut", "pie"});
      out = with(std::move(out), distinct >= 3, {"pareto"});
      out = with(std::move(out), measure, {"waterfall"});
      return with(std::move(out), true, {"line", "area"});
    }
    case ColKind::unique:
      if (measure) return {"bar", "lollipop", "column", "line"};
      return {};
    case ColKind::text: {
      V out = with({"bar", "lollipop", "column"}, few, {"donut", "pie"});
      out = with(std::move(out), distinct >= 3, {"pareto"});
      return with(std::move(out), true, {"line"});
    }
    case ColKind::empty:
      return {};
  }
  return {};
}

std::string why(std::string_view chart, ColKind kind, std::optional<double> spread) {
  struct Said {
    std::string_view chart, sentence;
  };
  static constexpr std::array<Said, 9> SAID = {{
      {"histogram", "Numbers spread over a range, so this shows where the values cluster."},
      {"line", "Ordered sequence, so this shows how the value moves over time."},
      {"area", "Shows the cumulative volume or trend across the distribution."},
      {"donut", "Only a few categories, so this shows how the whole splits up."},
      {"pie", "Shows the proportion of each category relative to the whole."},
      {"column", "Compares values side by side as vertical columns."},
      {"box", "Shows the middle half of the values, the median, and how far the tails reach."},
      {"pareto",
       "Ranked largest first, with a running share, so you can see how few of them make up most of the total."},
      {"waterfall", "Each value adds to or takes from the running total, ending at the whole."},
  }};
  // Charts with a fixed sentence are answered here. Lollipop and "none" need the other arguments,
  // and any other word, "bar" included, gets the ranking sentence at the end.
  for (const Said& s : SAID)
    if (s.chart == chart) return std::string(s.sentence);
  if (chart == "lollipop") {
    char share[64];
    std::snprintf(share, sizeof share, "%.1f", spread ? *spread * 100 : 0.0);
    return std::string("These totals differ by only ") + share +
           "%. The scale starts near the lowest value, since a bar from zero would make them look identical.";
  }
  if (chart == "none")
    return kind == ColKind::unique ? "Almost every row has its own value, so there is nothing to group."
                                   : "This column is empty.";
  return "Ranked from largest to smallest.";
}

std::string_view kind_label(ColKind kind) {
  static constexpr std::array<std::string_view, 8> LABELS = {"WHOLE NUMBER", "NUMBER",     "DATE", "YES / NO",
                                                             "CATEGORY",     "IDENTIFIER", "TEXT", "EMPTY"};
  // Entries must stay in ColKind's order, and a new kind needs a new entry, or the index runs past
  // the table.
  return LABELS[static_cast<std::size_t>(kind)];
}

}  // namespace zarnu::insight
