/*
 * Gets an analysis started and closes it when it fails. While the tabs mutex is held, gathering
 * turns a tab into a Gathered, refusing before a second connection is opened if there is no
 * database, the load is unfinished or the relation is refused. Once the work has run without that
 * mutex, its failure comes back through settled, which uses the build state and table name noted
 * at the start.
 */
#include "commands/analysis.hpp"

#include <array>
#include <mutex>
#include <variant>

#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

namespace {

// The second connection, tracking progress where status reads it, and the tab's build state.
std::expected<Gathered, Failure> connect(Tab& tab, std::uint64_t rows, std::string relation,
                                         std::vector<std::string> columns) {
  auto second = shared(tab);
  if (!second) return std::unexpected(replies::worded(second.error()));
  if (auto tracked = engine::track_progress(*second); !tracked) return std::unexpected(replies::err(tracked.error()));
  return Gathered{std::move(*second), tab.number, rows, std::move(relation), std::move(columns), tab.mat, std::nullopt};
}

}  // namespace

std::expected<Gathered, Failure> gather(Tab& tab, std::span<const std::string> lifted) {
  if (!tab.conn) return std::unexpected(replies::open_first());
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  auto rel = relation_for_columns(tab, lifted);
  ZARNU_PROPAGATE(rel);
  auto g = connect(tab, rows, std::move(rel->first), std::move(rel->second));
  ZARNU_PROPAGATE(g);
  {
    std::lock_guard lock(tab.mat->mutex);
    // The relation is SQL text, so the table name is compared in its quoted form. Any other
    // relation leaves built empty.
    if (auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state);
        ready && engine::quote_ident(ready->table) == g->relation)
      g->built = ready->table;
  }
  return g;
}

std::expected<Gathered, Failure> gather_rows(Tab& tab) {
  if (!tab.conn) return std::unexpected(replies::open_first());
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  // With no relation, built stays empty, so settled never takes a failure here for a dropped view.
  return connect(tab, rows, "", view::visible_cols(tab.headers, tab.timeline.view()));
}

std::expected<void, Failure> settled(CancelScope& scope, Gathered& g, std::expected<void, Failure> result) {
  // A cancel goes first: stopped work reads as cancelled even if its built table is gone too.
  if (!result && g.built && !scope.cancelled() && result.error().kind != Failure::Kind::cancelled) {
    scope.finish();
    return std::unexpected(view_read_failure(result.error(), *g.mat, *g.built));
  }
  return scope.settle(std::move(result), g.con);
}

std::string measured_agg(bool measure, std::string_view agg) {
  static constexpr std::array<std::string_view, 7> WORDS = {"sum", "avg", "min", "max", "median", "stddev", "distinct"};
  // For example, "avg" with a measure stays "avg", while "AVG", or "avg" without a measure,
  // becomes "count".
  if (measure)
    for (std::string_view w : WORDS)
      if (agg == w) return std::string(agg);
  return "count";
}

}  // namespace zarnu::commands
