// The column summary of the chart panel: one column's statistics, its histogram or its groups, and the words that
// go with them. Checked and copied under the tabs mutex, computed on a second connection after releasing it.
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "engine/profile.hpp"
#include "insight/chart_words.hpp"
#include "insight/col_kind.hpp"
#include "insight/headlines.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/value_counts.hpp"

namespace zarnu::commands {
namespace {

constexpr std::uint32_t BINS = 24;
constexpr std::uint64_t GROUPS = 200;
// A column of more distinct values than this that reads as numbers is binned.
constexpr std::uint64_t BIN_ABOVE = 40;
// A spread below this shows as a lollipop, whose scale starts near the lowest value.
constexpr double CLOSE_SPREAD = 0.15;
// The profile's share of the whole work: one scan of many aggregates, against one of a few.
constexpr std::uint32_t PROFILE_SHARE = 80;

using insight::ColKind;

std::string chart_for(bool bins, ColKind kind, bool measure, std::optional<double> s, std::uint64_t distinct) {
  const bool close = s && *s < CLOSE_SPREAD;
  if (bins) return "histogram";
  switch (kind) {
    case ColKind::whole:
    case ColKind::decimal:
      if (!measure) return "histogram";
      return close ? "lollipop" : "bar";
    case ColKind::date:
      return distinct <= GROUPS ? "line" : "bar";
    case ColKind::flag:
      return "donut";
    case ColKind::unique:
    case ColKind::empty:
      return "none";
    case ColKind::category:
      if (close) return "lollipop";
      return !measure && distinct <= 6 ? "donut" : "bar";
    case ColKind::text:
      return close ? "lollipop" : "bar";
  }
  return "bar";
}

}  // namespace

Result<replies::SummaryOut> summarize(const std::string& col, const std::optional<std::string>& measure_shown,
                                      const std::string& agg_asked, AppState& st) {
  std::string column;
  std::optional<std::string> measure;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    const state::View view = tab.timeline.view();
    column = view::column_for(col, tab.headers, view);
    if (measure_shown) measure = view::column_for(*measure_shown, tab.headers, view);
    // The summary shows every value of its column, whichever of them the user picked.
    auto g = gather(tab, std::span(&column, 1));
    ZARNU_PROPAGATE(g);
    for (const std::optional<std::string>& name : {std::optional(column), measure}) {
      if (!name) continue;
      if (std::find(g->columns.begin(), g->columns.end(), *name) == g->columns.end())
        return std::unexpected("This file has no column called '" + *name + "'");
    }
    gathered.emplace(std::move(*g));
  }
  const std::string agg = measured_agg(measure.has_value(), agg_asked);
  Gathered& g = *gathered;

  return analyse(st.cancels, "summarize", g, [&](engine::Connection& con, Steps& steps) -> Result<replies::SummaryOut> {
    ZARNU_PROPAGATE(steps.next(0, PROFILE_SHARE));
    auto p = engine::profile(con, g.relation, column);
    ZARNU_PROPAGATE(p);
    replies::SummaryOut out;
    out.col = column;
    out.measure = measure;
    out.agg = agg;

    ZARNU_PROPAGATE(steps.next(PROFILE_SHARE, 100));
    const bool bins = p->all_numeric && p->distinct > BIN_ABOVE && agg == "count" && p->min && p->max && *p->max > *p->min;
    std::vector<std::string> samples;
    std::vector<double> values;
    if (bins) {
      auto made = engine::histogram(con, g.relation, column, BINS, *p->min, *p->max);
      ZARNU_PROPAGATE(made);
      for (const engine::Bin& b : *made) out.bins.push_back(replies::BinOut{b.lo, b.hi, b.count});
    }
    // A span too wide for a float's width gives no bins: the groups stand in.
    if (out.bins.empty()) {
      const bool by_key = p->distinct <= GROUPS && p->all_dates;
      auto groups = view::group_by_ordered(con, g.relation, column, measure, agg, GROUPS, by_key);
      ZARNU_PROPAGATE(groups);
      out.truncated = groups->size() == GROUPS;
      for (view::GroupRow& row : *groups) {
        if (samples.size() < 4) samples.push_back(row.key);
        values.push_back(row.value ? *row.value : static_cast<double>(row.count));
        out.groups.push_back(replies::GroupOut{std::move(row.key), row.count, row.value});
      }
    }

    const ColKind kind = insight::classify(*p, samples);
    const std::optional<double> s = insight::spread(values);
    const bool made_bins = !out.bins.empty();
    out.chart = chart_for(made_bins, kind, measure.has_value(), s, p->distinct);
    out.options = insight::options(kind, p->distinct, measure.has_value(), made_bins);
    out.why = insight::why(out.chart, kind, s);
    for (insight::Headline& h : insight::headlines(*p, kind))
      out.headlines.push_back(replies::HeadlineOut{std::move(h.label), std::move(h.value)});
    out.kind = insight::word(kind);
    out.kind_label = insight::kind_label(kind);
    out.total = p->count;
    out.bad_numeric = p->non_numeric;
    out.empty = p->blanks;
    out.distinct = p->distinct;
    out.numeric = p->all_numeric;
    out.min = p->min;
    out.max = p->max;
    out.avg = p->avg;
    out.sum = p->sum;
    out.min_text = p->min_text;
    out.max_text = p->max_text;
    out.p05 = p->p05;
    out.p25 = p->p25;
    out.p50 = p->p50;
    out.p75 = p->p75;
    out.p95 = p->p95;
    out.stddev = p->stddev;
    out.len_avg = p->len_avg;
    return out;
  });
}

}  // namespace zarnu::commands
