// The grid's find: the next cell holding a text, from the cursor's row on in view order, starting again from the
// other end when it reaches the last (or first) row. Decided under the tabs mutex, searched on a second connection
// after releasing it, so other commands and status go on meanwhile.
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "replies/wording.hpp"
#include "engine/cells.hpp"
#include "engine/memory.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/search.hpp"

namespace zarnu::commands {

Result<std::optional<replies::FindOut>> find_cell(const std::string& needle, const std::optional<std::string>& col,
                                         std::int64_t from, bool backward, bool case_sensitive, AppState& st) {
  if (needle.empty()) return std::nullopt;

  Relation relation;
  std::vector<std::string> searched;
  std::vector<std::uint64_t> grid_index;  // of each searched column among the visible ones
  std::optional<engine::Connection> con;
  Shared<ViewBuild> mat;
  std::string table;  // the built view read, when it is one
  // The searched columns' places among the file's kept cells, when the view shows those cells unedited.
  std::optional<std::vector<std::size_t>> cell_places;
  std::size_t width = 0;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const state::View view = tab.timeline.view();
    // A view that shows the file's kept cells unedited is searched in them, with no SQL of its own: writing the
    // view's SQL alone costs a wide file more than the search.
    std::optional<std::vector<std::size_t>> places;
    if (view.edits.empty() && cells_kept(tab)) places = view::cell_positions(tab.headers, view);
    if (places) {
      relation = Relation{"", "__rid", view::visible_cols(tab.headers, view)};
      width = tab.headers.size();
    } else {
      auto rel = view_relation(tab);
      ZARNU_PROPAGATE(rel);
      relation = std::move(*rel);
    }
    if (col) {
      const std::string column = view::column_for(*col, tab.headers, tab.timeline.view());
      auto at = std::find(relation.columns.begin(), relation.columns.end(), column);
      if (at == relation.columns.end()) return std::unexpected("This file has no column called '" + column + "'");
      searched = {column};
      grid_index = {static_cast<std::uint64_t>(at - relation.columns.begin())};
    } else {
      searched = relation.columns;
      for (std::uint64_t i = 0; i < searched.size(); ++i) grid_index.push_back(i);
    }
    auto second = shared(tab);
    ZARNU_PROPAGATE(second);
    con.emplace(std::move(*second));
    mat = tab.mat;
    if (places) {
      cell_places.emplace();
      for (std::uint64_t at : grid_index) cell_places->push_back((*places)[at]);
    }
    if (relation.order == "__pos") {
      std::lock_guard slot(mat->mutex);
      if (auto* ready = std::get_if<ViewBuild::Ready>(&mat->value.state)) table = ready->table;
    }
  }

  std::expected<std::optional<view::FindHit>, Failure> hit = std::nullopt;
  bool wrapped = false;
  Flag flag;
  {
    CancelScope scope(st.cancels, "find", *con);
    flag = scope.flag();
    auto pass = [&](std::int64_t after) -> std::expected<std::optional<view::FindHit>, Failure> {
      // A cancel that lands between the two passes reaches no query: the flag says so.
      if (scope.cancelled()) return std::unexpected(cancelled_failure());
      if (cell_places)
        return view::find_in_cells(*con, engine::PAGE_CELLS, width, *cell_places, needle, after, backward,
                                   case_sensitive);
      return view::find_in(*con, relation.sql, relation.order, searched, needle, after, backward, case_sensitive);
    };
    hit = pass(from);
    if (hit && !*hit) {
      wrapped = true;
      hit = pass(backward ? INT64_MAX : -1);
    }
  }
  if (!hit) {
    Failure failure = or_cancelled(*flag, hit.error());
    if (failure.kind == Failure::Kind::cancelled) {
      engine::shrink_memory(*con);
      return std::unexpected(std::move(failure));
    }
    // A newer build may have dropped the table this search read.
    if (!table.empty()) return std::unexpected(view_read_failure(failure, *mat, table));
    return std::unexpected(replies::worded(failure));
  }
  if (!*hit) return std::nullopt;
  const view::FindHit& found = **hit;
  const auto at = static_cast<std::size_t>(found.col);
  return replies::FindOut{static_cast<std::uint64_t>(found.pos), static_cast<std::uint64_t>(found.rid),
                 at < grid_index.size() ? grid_index[at] : 0, wrapped};
}

}  // namespace zarnu::commands
