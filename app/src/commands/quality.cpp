// The quality bars above the grid's columns: for each asked column its cells, blanks and cells to fix. Chosen under
// the tabs mutex, counted on a second connection after releasing it, as the cancellable operation "quality".
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "engine/anomalies.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// The widest check one call makes: it bounds the width of the counting statements.
constexpr std::size_t MOST_COLUMNS = 60;

}  // namespace

Result<std::vector<engine::Quality>> column_quality(const std::vector<std::string>& cols, AppState& st) {
  std::vector<std::string> chosen;
  state::View view;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    view = tab.timeline.view();
    // A masked column's counts would tell what its values are; the bars leave it out, policy-locked ones too.
    const auto masks = redact::masks_in_force(view, redact::locked_by_policy(tab.headers));
    for (const std::string& shown : cols) {
      if (chosen.size() == MOST_COLUMNS) break;
      std::string column = view::column_for(shown, tab.headers, view);
      if (std::find(g->columns.begin(), g->columns.end(), column) == g->columns.end() || masks.contains(column)) continue;
      chosen.push_back(std::move(column));
    }
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  return analyse(st.cancels, "quality", g,
                 [&](engine::Connection& con, Steps& steps) -> Result<std::vector<engine::Quality>> {
                   ZARNU_PROPAGATE(steps.next(0, 100));
                   auto rows = engine::column_quality_in(con, chosen, g.relation);
                   ZARNU_PROPAGATE(rows);
                   for (engine::Quality& row : *rows) row.col = view::shown_as(row.col, view);
                   return rows;
                 });
}

}  // namespace zarnu::commands
