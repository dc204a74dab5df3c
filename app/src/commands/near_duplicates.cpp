// Rows of the current view that are one record written in different ways, for the panel that removes them.
// Checked and copied under the tabs mutex; the rows are read on a second connection and grouped after releasing
// it, both as the cancellable operation "neardupes".
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "neardupes/groups.hpp"
#include "neardupes/rows.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

// Reading the rows' share of the whole work; the grouping takes the rest.
constexpr std::uint32_t READ = 50;

}  // namespace

Result<neardupes::Found> near_duplicates(const std::vector<std::string>& cols, bool closely, AppState& st) {
  if (cols.empty())
    return std::unexpected(
        Failure(Failure::Kind::refused, "Choose the columns that identify a record, for example a name and a date."));
  std::vector<std::string> columns;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!tab.conn) return std::unexpected(replies::open_first());
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const state::View view = tab.timeline.view();
    const std::vector<std::string> visible = view::visible_cols(tab.headers, view);
    // The groups would show what a mask hides, policy-locked columns too.
    const auto masked = redact::masks_in_force(view, redact::locked_by_policy(tab.headers));
    for (const std::string& shown : cols) {
      std::string column = view::column_for(shown, tab.headers, view);
      if (std::find(visible.begin(), visible.end(), column) == visible.end())
        return std::unexpected("This file has no column called '" + column + "'");
      if (masked.contains(column))
        return std::unexpected(Failure(Failure::Kind::refused,
                                       column + " is masked, so rows cannot be told apart by it. Choose other columns."));
      columns.push_back(std::move(column));
    }
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;
  // A built view is read in its positions, a view that needs none by row id.
  const std::string order = g.built ? "__pos" : "__rid";

  return analyse(st.cancels, "neardupes", g, [&](engine::Connection& con, Steps& steps) -> Result<neardupes::Found> {
    ZARNU_PROPAGATE(steps.next(0, READ));
    auto rows = neardupes::read_rows(con, g.relation, order, columns);
    ZARNU_PROPAGATE(rows);
    ZARNU_PROPAGATE(steps.next(READ, READ));
    similar::Watch watch{&steps.flag(), [&](std::uint32_t percent) { steps.at(READ + percent * (100 - READ) / 100); }};
    return neardupes::find_groups(*rows, closely, watch);
  });
}

}  // namespace zarnu::commands
