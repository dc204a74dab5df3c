// The status line's totals of one column and the grid's totals row. Checked and copied under the tabs mutex, counted
// on a second connection after releasing it, as the cancellable operation "totals".
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "engine/totals.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// The columns the column scan found holding numbers, money or mostly numbers, but no identifiers; none before the
// scan has decided.
std::vector<std::string> numeric_columns(const Tab& tab, const state::View& view) {
  std::optional<engine::ColumnKinds> kinds;
  {
    std::lock_guard slot(tab.kinds->mutex);
    kinds = tab.kinds->value;
  }
  std::vector<std::string> out;
  if (!kinds) return out;
  for (std::string& col : view::visible_cols(tab.headers, view)) {
    const bool numeric = kinds->number_cols.contains(col) || kinds->money_cols.contains(col) || kinds->mostly_cols.contains(col);
    if (numeric && !kinds->id_cols.contains(col)) out.push_back(std::move(col));
  }
  return out;
}

}  // namespace

Result<replies::TotalsOut> column_totals(const std::string& col, AppState& st) {
  std::string column;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    column = view::column_for(col, tab.headers, tab.timeline.view());
    // Every filter narrows the status line, a pick of values on this very column too.
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    ZARNU_PROPAGATE(need(g->columns, column));
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  return analyse(st.cancels, "totals", g, [&](engine::Connection& con, Steps& steps) -> Result<replies::TotalsOut> {
    ZARNU_PROPAGATE(steps.next(0, 100));
    auto t = engine::column_totals(con, g.relation, column);
    ZARNU_PROPAGATE(t);
    return replies::TotalsOut{t->count, t->numeric, t->sum, t->avg};
  });
}

Result<std::vector<std::pair<std::string, std::optional<double>>>> totals_row(const std::vector<std::string>& cols,
                                                                              const std::string& agg, AppState& st) {
  std::vector<std::string> columns;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    const state::View view = tab.timeline.view();
    if (cols.empty()) {
      columns = numeric_columns(tab, view);
    } else {
      for (const std::string& shown : cols) columns.push_back(view::column_for(shown, tab.headers, view));
    }
    // The row totals each column over every value it holds: the picks on all of them are taken off.
    auto g = gather(tab, columns);
    ZARNU_PROPAGATE(g);
    for (const std::string& column : columns) ZARNU_PROPAGATE(need(g->columns, column));
    gathered.emplace(std::move(*g));
  }
  std::vector<std::pair<std::string, std::optional<double>>> out;
  if (columns.empty()) return out;
  Gathered& g = *gathered;
  return analyse(st.cancels, "totals", g,
                 [&](engine::Connection& con, Steps& steps) -> Result<std::vector<std::pair<std::string, std::optional<double>>>> {
                   ZARNU_PROPAGATE(steps.next(0, 100));
                   auto values = engine::totals_row(con, g.relation, columns, agg);
                   ZARNU_PROPAGATE(values);
                   for (std::size_t i = 0; i < columns.size(); ++i) out.emplace_back(columns[i], (*values)[i]);
                   return std::move(out);
                 });
}

}  // namespace zarnu::commands
