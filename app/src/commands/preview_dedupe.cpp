// How many rows a dedupe step on some columns would take out of the current view, before the user records it.
// Checked and copied under the tabs mutex, counted on a second connection after releasing it, as the cancellable
// operation "dedupe".
#include <algorithm>
#include <mutex>

#include "commands/analysis.hpp"
#include "commands/bodies.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/repeats.hpp"

namespace zarnu::commands {

Result<std::uint64_t> preview_dedupe(const std::vector<std::string>& cols, AppState& st) {
  std::vector<std::string> columns;
  std::vector<std::string> headers;
  std::optional<state::View> view;
  std::optional<std::uint64_t> known;
  std::optional<Gathered> gathered;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!tab.conn) return std::unexpected(replies::open_first());
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    view.emplace(tab.timeline.view());
    const std::vector<std::string> visible = view::visible_cols(tab.headers, *view);
    // Masked columns are counted too: the step compares the values before masking, and only a count comes out.
    for (const std::string& shown : cols) {
      std::string column = view::column_for(shown, tab.headers, *view);
      if (std::find(visible.begin(), visible.end(), column) == visible.end())
        return std::unexpected("This file has no column called '" + column + "'");
      columns.push_back(std::move(column));
    }
    if (auto counted = tab.row_counts.find(count_key(*view)); counted != tab.row_counts.end())
      known = counted->second;
    headers = tab.headers;
    auto g = gather_rows(tab);
    ZARNU_PROPAGATE(g);
    gathered.emplace(std::move(*g));
  }
  Gathered& g = *gathered;

  return analyse(st.cancels, "dedupe", g, [&](engine::Connection& con, Steps& steps) -> Result<std::uint64_t> {
    // With no dedupe yet, the step takes out the rows that repeat an earlier one: the view's rows less its
    // distinct keys, one statement.
    if (view->dedupes.empty()) {
      ZARNU_PROPAGATE(steps.next(0, 100));
      return view::repeats(con, headers, *view, columns);
    }
    // Earlier dedupes are judged together with the new one: count the view with it and without.
    state::View more = view->clone();
    more.dedupes.push_back(columns);
    if (!known) {
      ZARNU_PROPAGATE(steps.next(0, 50));
      auto before = view::count(con, headers, *view);
      ZARNU_PROPAGATE(before);
      known = *before;
    }
    ZARNU_PROPAGATE(steps.next(50, 100));
    auto after = view::count(con, headers, more);
    ZARNU_PROPAGATE(after);
    return *known > *after ? *known - *after : 0;
  });
}

}  // namespace zarnu::commands
