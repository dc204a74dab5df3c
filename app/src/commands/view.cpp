#include "commands/view.hpp"

#include <memory>
#include <mutex>
#include <variant>

#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {

namespace {

// What a view thread owns. The registration is armed on this connection before the thread starts.
struct Build {
  engine::Connection con;
  std::vector<std::string> headers;
  state::View view;
  std::string table, key;
  std::vector<std::string> columns;
  std::optional<std::string> previous;  // the table of the ready build this one replaces
  std::optional<CancelScope> scope;
  Shared<ViewBuild> mat;
  Shared<Last> last;
  std::shared_ptr<detail::Busy> busy = std::make_shared<detail::Busy>();
};

void run_build(Build& b) {
  std::expected<std::uint64_t, Failure> rows = std::unexpected(cancelled_failure());
  if (b.scope->check()) {
    try {
      rows = view::materialize(b.con, b.headers, b.view, b.table);
    } catch (const std::exception& e) {
      rows = std::unexpected(other_failure(e.what()));
    }
  }
  const bool cancelled = b.scope->cancelled();
  b.scope->finish();
  if (rows && cancelled) {
    // The engine drops an interrupt that lands between two statements of the build (or before the first): the
    // user asked to stop, so the finished table is not published.
    drop_built(b.con, b.table);
    rows = std::unexpected(cancelled_failure());
  }
  if (rows) step_finished(*b.last);
  if (b.previous && *b.previous != b.table) drop_built(b.con, *b.previous);

  bool stale = false;
  {
    std::lock_guard lock(b.mat->mutex);
    auto* building = std::get_if<ViewBuild::Building>(&b.mat->value.state);
    // Only the build the state waits for publishes: the user may have moved on, or an earlier build of the same
    // key may have published first.
    if (!building || building->key != b.key) {
      stale = true;
    } else if (rows) {
      b.mat->value.state = ViewBuild::Ready{b.key, b.table, b.columns, *rows};
      b.mat->value.head.reset();
    } else {
      std::atomic<bool> flag{cancelled};
      b.mat->value.state = ViewBuild::Failed{b.key, or_cancelled(flag, std::move(rows.error()))};
    }
  }
  if (stale) drop_built(b.con, b.table);
}

}  // namespace

std::expected<ViewState, Failure> kick_view(Tab& tab, Cancels& cancels) {
  state::View view = tab.timeline.view();
  if (!view::needs_building(view)) return ViewState{"ready", std::nullopt, std::nullopt};
  std::string key = view::view_key(view);

  std::lock_guard lock(tab.mat->mutex);
  ViewBuild& mat = tab.mat->value;
  if (auto* ready = std::get_if<ViewBuild::Ready>(&mat.state); ready && ready->key == key)
    return ViewState{"ready", ready->rows, std::nullopt};
  if (auto* failed = std::get_if<ViewBuild::Failed>(&mat.state); failed && failed->key == key)
    return ViewState{"failed: " + failed->failure.text, std::nullopt, failed->failure};
  if (auto* building = std::get_if<ViewBuild::Building>(&mat.state); building && building->key == key)
    return ViewState{"building", std::nullopt, std::nullopt};

  std::optional<std::string> previous;
  if (auto* ready = std::get_if<ViewBuild::Ready>(&mat.state)) previous = ready->table;
  std::vector<std::string> columns = view::visible_cols(tab.headers, view);
  std::string table = "__view_" + std::to_string(MAT_SEQ.fetch_add(1));
  auto second = shared(tab);
  ZARNU_PROPAGATE(second);

  auto build = std::make_shared<Build>(Build{std::move(*second), tab.headers, std::move(view), std::move(table), key,
                                             std::move(columns), std::move(previous), std::nullopt, tab.mat, tab.last,
                                             std::make_shared<detail::Busy>()});
  ViewBuild next{ViewBuild::Building{key}, std::nullopt};
  if (mat.head && mat.head->key == key) next.head = mat.head;
  ViewBuild before = std::exchange(mat, std::move(next));
  build->scope.emplace(cancels, "view", build->con);
  if (!spawn_detached([build] { run_build(*build); })) {
    // No thread: as if nothing was asked, so that a later poll tries again.
    build->scope->finish();
    mat = std::move(before);
  }
  return ViewState{"building", std::nullopt, std::nullopt};
}

std::expected<Relation, Failure> view_relation(const Tab& tab) {
  state::View view = tab.timeline.view();
  if (!view::needs_building(view)) {
    auto sql = view::view_relation_sql(tab.headers, view);
    if (!sql) return std::unexpected(replies::err(sql.error()));
    return Relation{std::move(*sql), "__rid", view::visible_cols(tab.headers, view)};
  }
  std::string key = view::view_key(view);
  std::lock_guard lock(tab.mat->mutex);
  auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state);
  if (!ready || ready->key != key) return std::unexpected(std::string(STILL_PREPARING));
  return Relation{engine::quote_ident(ready->table), "__pos", ready->columns};
}

std::expected<std::pair<std::string, std::vector<std::string>>, Failure> relation_for_columns(
    const Tab& tab, std::span<const std::string> columns) {
  const state::View view = tab.timeline.view();
  state::View copy = view.clone();
  for (const std::string& column : columns) copy = view::without_pick(copy, column);
  if (copy.filters.size() == view.filters.size()) {
    auto current = view_relation(tab);
    ZARNU_PROPAGATE(current);
    return std::pair{std::move(current->sql), std::move(current->columns)};
  }
  auto sql = view::view_relation_sql(tab.headers, copy);
  if (!sql) return std::unexpected(replies::err(sql.error()));
  return std::pair{std::move(*sql), view::visible_cols(tab.headers, copy)};
}

void drop_built(engine::Connection& con, std::string_view table) {
  // One statement each: a batch stops at its first failure.
  const std::string name(table);
  (void)con.exec("DROP VIEW IF EXISTS " + engine::quote_ident(name));
  (void)con.exec("DROP TABLE IF EXISTS " + engine::quote_ident(name + "_idx"));
  (void)con.exec("DROP VIEW IF EXISTS " + engine::quote_ident(name + "_rows"));
}

void drop_stale_views(engine::Connection& con) {
  auto listed = con.query(
      "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = 'main' AND table_name "
      "LIKE '\\_\\_view\\_%' ESCAPE '\\' ORDER BY table_type = 'BASE TABLE', table_name");
  if (!listed || listed->empty()) return;
  // Views first, then the tables they read.
  for (const auto& row : listed->cells) {
    if (row.size() < 2 || !row[0] || !row[1]) continue;
    const char* drop = *row[1] == "VIEW" ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ";
    (void)con.exec(drop + engine::quote_ident(*row[0]));
  }
  (void)con.exec("CHECKPOINT;");
}

Failure view_read_failure(const Failure& failure, Locked<ViewBuild>& mat, std::string_view table) {
  if (failure.kind == Failure::Kind::cancelled) return cancelled_failure();
  {
    std::lock_guard lock(mat.mutex);
    auto* ready = std::get_if<ViewBuild::Ready>(&mat.value.state);
    if (!ready || ready->table != table) return STILL_PREPARING;
  }
  return replies::worded(failure);
}

}  // namespace zarnu::commands
