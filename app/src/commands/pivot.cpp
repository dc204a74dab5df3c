// The pivot panel's two commands: a bounded cross-table of the current view, and the starting pivot proposed
// for it. Both check and copy under the tabs mutex and count on a second connection after releasing it, under
// the cancellable name "pivot".
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "pivot/pick.hpp"
#include "pivot/pivot.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/distinct.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// The panel's table stays small.
constexpr std::uint64_t ROW_LIMIT = 200;
// With ROW_LIMIT this asks for at most 200 × 40 = 8,000 cells, totals aside.
constexpr std::uint64_t COL_LIMIT = 40;
// The suggestion looks at this many visible columns.
constexpr std::size_t EXAMINED = 40;

}  // namespace

// Names arrive as the panel shows them and are turned into underlying names before anything is
// gathered or counted.
Result<replies::PivotOut> pivot(const std::string& row_shown, const std::string& col_shown,
                                const std::optional<std::string>& measure_shown, const std::string& agg_asked,
                                const std::optional<std::vector<std::string>>& unpick, AppState& st) {
  std::string row_col, col_col;
  std::optional<std::string> measure;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    const state::View view = tab.timeline.view();
    // Names, view and gathered relation must come from one hold of the mutex; a rename in between
    // could make a shown name mean another column.
    row_col = view::column_for(row_shown, tab.headers, view);
    col_col = view::column_for(col_shown, tab.headers, view);
    if (measure_shown) measure = view::column_for(*measure_shown, tab.headers, view);
    std::vector<std::string> lifted;
    if (unpick)
      for (const std::string& name : *unpick) lifted.push_back(view::column_for(name, tab.headers, view));
    auto g = gather(tab, lifted);
    ZARNU_PROPAGATE(g);
    // A missing measure is an empty optional and is skipped; a name that fails the check ends the
    // command before any counting starts.
    for (const std::optional<std::string>& name : {std::optional(row_col), std::optional(col_col), measure})
      if (name) ZARNU_PROPAGATE(need(g->columns, *name));
    gathered.emplace(std::move(*g));
  }
  // The reply carries this settled aggregation, not the one asked for.
  const std::string agg = measured_agg(measure.has_value(), agg_asked);
  Gathered& g = *gathered;

  return analyse(st.cancels, "pivot", g, [&](engine::Connection& con, Steps& steps) -> Result<replies::PivotOut> {
    ZARNU_PROPAGATE(steps.next(0, 100));
    auto p = pivot::pivot(con, g.relation, row_col, col_col, measure, agg, ROW_LIMIT, COL_LIMIT);
    ZARNU_PROPAGATE(p);
    return replies::PivotOut{std::move(p->rows),     std::move(p->cols),       std::move(p->cells),
                             std::move(p->row_totals), std::move(p->col_totals), p->grand,
                             p->more_rows,             p->more_cols,           agg,
                             measure};
  });
}

// Answers from the tab's cached pick while the view is unchanged, and otherwise counts distinct
// values and caches the new pick.
Result<replies::PivotPick> pivot_suggest(AppState& st) {
  // This runs before the mutex is taken, so the current tab may change in between; connection,
  // load and kinds are therefore checked again under the lock.
  if (auto ready = kinds_ready(st); !ready) return std::unexpected(ready.error());
  std::string key;
  engine::ColumnKinds kinds;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!tab.conn) return std::unexpected(replies::open_first());
    // This call also changes the tab: the first look at a finished load fills its headers and
    // applies the policy's mask steps. It has to come before the key and the gathering, which
    // depend on both.
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    key = view::view_key(tab.timeline.view());
    if (tab.pivot_pick && tab.pivot_pick->key == key) return tab.pivot_pick->pick;
    auto set = kinds_set(tab);
    ZARNU_PROPAGATE(set);
    kinds = std::move(*set);
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  // Columns past the limit are neither counted nor proposed: of 55 visible columns, the first 40
  // are examined.
  if (g.columns.size() > EXAMINED) g.columns.resize(EXAMINED);

  auto made = analyse(st.cancels, "pivot", g, [&](engine::Connection& con, Steps& steps) -> Result<replies::PivotPick> {
    ZARNU_PROPAGATE(steps.next(0, 100));
    auto counts = view::distinct_counts(con, g.relation, g.columns);
    ZARNU_PROPAGATE(counts);
    const pivot::Pick pick = pivot::pivot_pick(*counts, kinds.number_cols);
    replies::PivotPick out{pick.row_col, pick.col_col, pick.measure, {}};
    // Every counted column is reported, not just the picked ones. The third field is true for
    // number columns only, the fourth also for those in mostly_cols.
    for (const auto& [col, n] : *counts) {
      const bool number = kinds.number_cols.contains(col);
      out.cols.push_back(replies::ColFacts{col, n, number, number || kinds.mostly_cols.contains(col)});
    }
    return out;
  });
  // A failed or stopped count returns here, so it never reaches the cache.
  ZARNU_PROPAGATE(made);

  // Kept only for the tab it was made for, and only while that tab still shows the view it was counted over.
  std::lock_guard lock(st.mutex);
  if (Tab* tab = st.tabs.find(g.tab); tab && view::view_key(tab->timeline.view()) == key)
    tab->pivot_pick = PivotCache{key, *made};
  // The caller gets the pick even when the tab was closed or its view changed and nothing was
  // cached.
  return made;
}

}  // namespace zarnu::commands
