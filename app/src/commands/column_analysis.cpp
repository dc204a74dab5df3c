#include "commands/column_analysis.hpp"

#include <algorithm>
#include <mutex>

#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

std::expected<ColumnGathered, Failure> gather_column(const std::string& shown, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  std::string column = view::column_for(shown, tab.headers, tab.timeline.view());
  // Nothing is lifted: the analysis reads the view as the grid shows it.
  auto g = gather(tab, {});
  ZARNU_PROPAGATE(g);
  if (std::find(g->columns.begin(), g->columns.end(), column) == g->columns.end())
    return std::unexpected("This file has no column called '" + column + "'");
  // A view that needed building is read from its built table, whose order is its positions.
  std::string order = g->built ? "__pos" : "__rid";
  return ColumnGathered{std::move(column), std::move(order), std::move(*g)};
}

}  // namespace zarnu::commands
