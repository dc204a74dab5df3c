// A column's values for the filter-by-value list, and the search across every open tab. Both decide under the
// tabs mutex and read on second connections after releasing it.
#include <algorithm>
#include <mutex>
#include <optional>

#include "commands/bodies.hpp"
#include "replies/replies.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"
#include "view/projection.hpp"
#include "view/search.hpp"
#include "view/value_counts.hpp"

namespace zarnu::commands {

Result<replies::ColumnValuesOut> column_values(const std::string& col, std::optional<std::size_t> limit, AppState& st) {
  std::string relation, column;
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!tab.conn) return std::unexpected(replies::open_first());
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    const state::View view = tab.timeline.view();
    column = view::column_for(col, tab.headers, view);
    // The list offers every value the other filters leave, so this column's own pick is taken off.
    auto rel = relation_for_columns(tab, std::span(&column, 1));
    ZARNU_PROPAGATE(rel);
    if (std::find(rel->second.begin(), rel->second.end(), column) == rel->second.end())
      return std::unexpected("This file has no column called '" + column + "'");
    auto second = shared(tab);
    ZARNU_PROPAGATE(second);
    con.emplace(std::move(*second));
    relation = std::move(rel->first);
  }
  const std::size_t n = replies::values_limit(limit);
  auto groups = view::group_by(*con, relation, column, std::nullopt, "count", n + 1);
  if (!groups) return std::unexpected(replies::err(groups.error().text));
  return replies::column_values_out(std::move(*groups), n);
}

Result<replies::SearchOut> search_files(const std::string& needle, bool fuzzy, bool case_sensitive, AppState& st) {
  const std::string trimmed(text::trim_space(needle));
  replies::SearchOut out;
  if (trimmed.empty()) return out;
  // A short needle resembles too much: it is looked for as it stands.
  const view::SearchFlags flags{fuzzy && text::length(trimmed) > 4, case_sensitive};

  struct Kept {
    std::uint64_t number;
    std::string name;
    Relation relation;
    engine::Connection con;
  };
  std::vector<Kept> kept;
  {
    std::lock_guard lock(st.mutex);
    for (Tab& tab : st.tabs.tabs) {
      std::string name = tab_name(tab);
      std::optional<Relation> relation;
      if (tab.conn && ingest_done(tab).first)
        if (auto rel = view_relation(tab)) relation = std::move(*rel);
      std::optional<engine::Connection> con;
      if (relation)
        if (auto second = shared(tab)) con.emplace(std::move(*second));
      if (!con) {
        out.skipped.push_back(std::move(name));
        continue;
      }
      kept.push_back(Kept{tab.number, std::move(name), std::move(*relation), std::move(*con)});
    }
  }

  struct Searched {
    std::uint64_t number;
    std::string name;
    std::vector<std::string> columns;
    std::vector<replies::Found> hits;
  };
  std::vector<Searched> searched;
  for (Kept& k : kept) {
    CancelScope scope(st.cancels, "xsearch", k.con);
    std::expected<std::vector<view::SearchHit>, Failure> found = std::unexpected(cancelled_failure());
    if (scope.check())
      found = view::search_in(k.con, k.relation.sql, k.relation.order, k.relation.columns, trimmed, flags,
                              replies::HITS_ASKED, [&] { return scope.cancelled(); });
    auto hits = scope.settle(std::move(found), k.con);
    ZARNU_PROPAGATE(hits);
    if (!hits->empty())
      searched.push_back(Searched{k.number, std::move(k.name), std::move(k.relation.columns), std::move(*hits)});
  }

  // Tabs may have moved or closed while the mutex was released: positions are read now, by number.
  std::lock_guard lock(st.mutex);
  for (Searched& s : searched) {
    auto position = st.tabs.position_of(s.number);
    if (!position) continue;
    out.files.push_back(replies::search_file_out(*position, std::move(s.name), s.columns, std::move(s.hits)));
  }
  return out;
}

}  // namespace zarnu::commands
