// Groups of a column's values spelled alike, for the panel that merges them. Checked and copied under the tabs
// mutex; the distinct values are counted on a second connection and grouped after releasing it, both as the
// cancellable operation "similar".
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/value_counts.hpp"

namespace zarnu::commands {
namespace {

// More distinct values than this look like identifiers or free text, not names to tidy.
constexpr std::uint64_t MOST_VALUES = 50'000;
// The counting statement's share of the whole work; the grouping takes the rest.
constexpr std::uint32_t COUNTED = 80;

}  // namespace

Result<std::vector<similar::Group>> similar_values(const std::string& col, AppState& st) {
  std::string column;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!tab.conn) return std::unexpected(replies::open_first());
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const state::View view = tab.timeline.view();
    column = view::column_for(col, tab.headers, view);
    // Refused before any query: the groups would show what the mask hides, policy-locked columns too.
    if (redact::masks_in_force(view, redact::locked_by_policy(tab.headers)).contains(column))
      return std::unexpected(Failure(Failure::Kind::refused, column + " is masked. Unmask it before grouping its values."));
    auto g = gather(tab, {});
    ZARNU_PROPAGATE(g);
    if (std::find(g->columns.begin(), g->columns.end(), column) == g->columns.end())
      return std::unexpected("This file has no column called '" + column + "'");
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;

  return analyse(st.cancels, "similar", g,
                 [&](engine::Connection& con, Steps& steps) -> Result<std::vector<similar::Group>> {
                   ZARNU_PROPAGATE(steps.next(0, COUNTED));
                   auto rows = view::group_by(con, g.relation, column, std::nullopt, "count", MOST_VALUES + 1);
                   ZARNU_PROPAGATE(rows);
                   if (rows->size() > MOST_VALUES)
                     return std::unexpected(Failure(
                         Failure::Kind::too_large,
                         column +
                             " has more than 50,000 different values, so it looks like an ID or free text rather than "
                             "names to tidy. Try a column such as a company, city or category."));
                   ZARNU_PROPAGATE(steps.next(COUNTED, COUNTED));
                   std::vector<std::pair<std::string, std::uint64_t>> values;
                   values.reserve(rows->size());
                   for (view::GroupRow& row : *rows) values.emplace_back(std::move(row.key), row.count);
                   rows->clear();
                   similar::Watch watch{&steps.flag(), [&](std::uint32_t percent) {
                                          steps.at(COUNTED + percent * (100 - COUNTED) / 100);
                                        }};
                   auto groups = similar::group(values, watch);
                   if (steps.cancelled()) return std::unexpected(cancelled_failure());
                   return groups;
                 });
}

}  // namespace zarnu::commands
