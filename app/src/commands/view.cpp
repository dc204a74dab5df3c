#include "commands/view.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <variant>

#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "engine/memory_text.hpp"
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
  // Set when the view is made from its parent's built view: the view before the step, its build, the step.
  struct From {
    state::View before;
    view::Built parent;
    state::Op step;
    std::vector<std::string> columns;  // the parent's, as its pages hold them
    std::vector<ViewBuild::KeptPage> pages;
  };
  std::optional<From> from;
  std::optional<std::uint64_t> budget;  // the bytes the tab's kept views may take; none: not known
  std::optional<CancelScope> scope;
  Shared<ViewBuild> mat;
  Shared<Last> last;
  std::shared_ptr<detail::Busy> busy = std::make_shared<detail::Busy>();
  std::shared_ptr<HeadComing> head_coming = nullptr;  // the first rows are read before the sort
};

// A guess at a build's size on disk: its cells at a couple dozen bytes each, an overlay only its changed rows.
std::uint64_t estimated_bytes(const view::Built& built, std::size_t columns) {
  const std::uint64_t rows = built.base ? built.changed : built.rows;
  return rows * (16 + 24 * static_cast<std::uint64_t>(columns));
}

ViewBuild::Kept* kept_for(ViewBuild& mat, std::string_view key) {
  for (ViewBuild::Kept& k : mat.kept)
    if (k.key == key) return &k;
  return nullptr;
}

// Stops the build the state waits for, if any: the user has left its step.
void stop_building(ViewBuild& mat) {
  auto* building = std::get_if<ViewBuild::Building>(&mat.state);
  if (!building) return;
  if (building->stop) building->stop->store(true);
  if (building->interrupt) building->interrupt->interrupt();
  mat.state = ViewBuild::None{};
}

// Takes out the least recently used kept views past KEPT_MAX or the budget, never the ready one, one that a
// kept overlay reads, or one the running build reads; the caller drops them.
std::vector<view::Built> evict(ViewBuild& mat, std::optional<std::uint64_t> budget) {
  std::vector<view::Built> out;
  for (;;) {
    std::uint64_t bytes = 0;
    for (const ViewBuild::Kept& k : mat.kept) bytes += k.bytes;
    if (mat.kept.size() <= KEPT_MAX && (!budget || bytes <= *budget)) break;
    const auto* ready = std::get_if<ViewBuild::Ready>(&mat.state);
    const auto* building = std::get_if<ViewBuild::Building>(&mat.state);
    auto victim = mat.kept.end();
    for (auto it = mat.kept.begin(); it != mat.kept.end(); ++it) {
      const std::string& name = it->built.name;
      if (ready && ready->table == name) continue;
      if (building && std::find(building->reads.begin(), building->reads.end(), name) != building->reads.end())
        continue;
      if (std::any_of(mat.kept.begin(), mat.kept.end(), [&](const ViewBuild::Kept& k) { return k.built.base == name; }))
        continue;
      if (victim == mat.kept.end() || it->used < victim->used) victim = it;
    }
    if (victim == mat.kept.end()) break;
    out.push_back(victim->built);
    mat.kept.erase(victim);
  }
  return out;
}

// The pages of a view made by a few changed cells: its parent's kept pages with the cells in place.
std::vector<ViewBuild::KeptPage> patched_pages(const std::optional<Build::From>& from,
                                               std::span<const std::string> columns, const view::Built& made) {
  std::vector<ViewBuild::KeptPage> out;
  if (!from || !std::ranges::equal(from->columns, columns)) return out;
  for (const ViewBuild::KeptPage& page : from->pages)
    if (auto rows = view::patched(*page.rows, columns, made))
      out.push_back({page.start, std::make_shared<const view::Page>(std::move(*rows))});
  return out;
}

// Publishes the first rows as the view's head while the state still waits for this build, and wakes the pages
// waiting for them; without rows they read their own.
void publish_head(Build& b, std::shared_ptr<const view::Page> rows) {
  if (!b.head_coming) return;
  {
    std::lock_guard lock(b.mat->mutex);
    ViewBuild& mat = b.mat->value;
    const auto* building = std::get_if<ViewBuild::Building>(&mat.state);
    if (rows && building && building->key == b.key && !(mat.head && mat.head->key == b.key))
      mat.head = ViewBuild::Head{b.key, std::move(rows)};
    b.head_coming->done = true;
  }
  b.head_coming->ready.notify_all();
  b.head_coming.reset();
}

// The first screen, read before the sort starts so that the sort's threads never starve it; the column facts it
// read serve the sort too.
std::optional<view::SortFacts> read_head(Build& b) {
  std::optional<view::SortFacts> facts;
  std::shared_ptr<const view::Page> rows;
  if (auto read = view::sort_facts(b.con, b.headers, b.view)) {
    facts = *read;
    if (auto page = view::fetch(b.con, b.headers, b.view, 0, view::UNBUILT_READ_LIMIT, facts))
      rows = std::make_shared<const view::Page>(std::move(*page));
  }
  publish_head(b, std::move(rows));
  return facts;
}

void run_build(Build& b) {
  std::expected<view::Built, Failure> made = std::unexpected(cancelled_failure());
  if (b.scope->check()) {
    try {
      if (b.from) {
        made = view::derive(b.con, b.headers, b.from->before, b.from->parent, b.from->step, b.table);
      } else {
        std::optional<view::SortFacts> facts;
        if (b.head_coming) facts = read_head(b);
        if (auto rows = view::materialize(b.con, b.headers, b.view, b.table, facts))
          made = view::Built{b.table, std::nullopt, *rows, 0};
        else
          made = std::unexpected(rows.error());
      }
    } catch (const std::exception& e) {
      made = std::unexpected(other_failure(e.what()));
    }
  }
  // Whatever stopped the build before its first rows, the pages waiting for them go on.
  publish_head(b, nullptr);
  const bool cancelled = b.scope->cancelled();
  b.scope->finish();
  if (made && cancelled) {
    // The engine drops an interrupt that lands between two statements of the build (or before the first): the
    // user asked to stop, so the finished table is not published.
    drop_built(b.con, b.table);
    made = std::unexpected(cancelled_failure());
  }
  if (made) step_finished(*b.last);
  std::vector<ViewBuild::KeptPage> pages;
  if (made) pages = patched_pages(b.from, b.columns, *made);

  bool stale = false;
  std::vector<view::Built> evicted;
  {
    std::lock_guard lock(b.mat->mutex);
    ViewBuild& mat = b.mat->value;
    auto* building = std::get_if<ViewBuild::Building>(&mat.state);
    // Only the build the state waits for publishes: the user may have moved on, or an earlier build of the same
    // key may have published first.
    if (!building || building->key != b.key) {
      stale = true;
    } else if (made) {
      mat.state = ViewBuild::Ready{b.key, b.table, b.columns, made->rows};
      mat.head.reset();
      mat.kept.push_back(ViewBuild::Kept{b.key, *made, b.columns, estimated_bytes(*made, b.columns.size()), ++mat.tick,
                                         std::move(pages)});
      evicted = evict(mat, b.budget);
    } else {
      std::atomic<bool> flag{cancelled};
      mat.state = ViewBuild::Failed{b.key, or_cancelled(flag, std::move(made.error()))};
    }
  }
  if (stale) drop_built(b.con, b.table);
  for (const view::Built& gone : evicted) drop_built(b.con, gone.name);
}

// Drops evicted builds on a thread of their own, off the way to the answer; here when no thread starts.
void drop_later(Tab& tab, std::vector<view::Built> gone) {
  if (gone.empty()) return;
  auto con = shared(tab);
  if (con) {
    auto owned = std::make_shared<engine::Connection>(std::move(*con));
    auto drop = [owned, gone] {
      for (const view::Built& built : gone) drop_built(*owned, built.name);
    };
    if (spawn_detached([drop, busy = std::make_shared<detail::Busy>()] { drop(); })) return;
  }
  if (tab.conn)
    for (const view::Built& built : gone) drop_built(*tab.conn, built.name);
}

// The view before the current step and the step, when that view is kept and the step lets its view be made
// from it.
std::optional<Build::From> parent_build(const Tab& tab, const ViewBuild& mat) {
  auto ops = tab.timeline.chain(tab.timeline.current);
  if (!ops || ops->empty()) return std::nullopt;
  const state::Op& step = ops->back().get();
  ops->pop_back();
  state::View before = tab.timeline.view_of(*ops);
  if (!view::needs_building(before)) return std::nullopt;
  const std::string key = view::view_key(before);
  const auto found = std::find_if(mat.kept.begin(), mat.kept.end(), [&](const ViewBuild::Kept& k) { return k.key == key; });
  if (found == mat.kept.end() || view::reuse_of(tab.headers, before, step) != view::Reuse::cells) return std::nullopt;
  return Build::From{std::move(before), found->built, step.clone(), found->columns, found->pages};
}

}  // namespace

std::string count_key(const state::View& view) {
  // No view key is empty: each holds at least its sort's entry.
  return view::needs_building(view) ? view::view_key(view) : std::string();
}

bool readable_unbuilt(const state::View& view) {
  return view.dedupes.empty() && view.deleted.empty() && view.new_rows.empty() && view.row_moves.empty();
}

std::optional<view::Page> kept_page(ViewBuild& mat, std::uint64_t start, std::uint64_t count) {
  const auto* ready = std::get_if<ViewBuild::Ready>(&mat.state);
  if (!ready) return std::nullopt;
  if (start >= ready->rows || count == 0) return view::Page{};
  const std::uint64_t end = start + std::min(count, ready->rows - start);
  for (ViewBuild::Kept& k : mat.kept) {
    if (k.built.name != ready->table) continue;
    for (auto it = k.pages.begin(); it != k.pages.end(); ++it) {
      if (it->start > start || it->start + it->rows->size() < end) continue;
      ViewBuild::KeptPage page = std::move(*it);
      k.pages.erase(it);
      k.pages.push_back(page);
      return view::Page(page.rows->begin() + static_cast<std::ptrdiff_t>(start - page.start),
                        page.rows->begin() + static_cast<std::ptrdiff_t>(end - page.start));
    }
  }
  return std::nullopt;
}

void keep_page(Locked<ViewBuild>& mat, std::string_view table, std::uint64_t start, const view::Page& page) {
  if (page.size() > KEPT_PAGE_ROWS) return;
  auto rows = std::make_shared<const view::Page>(page);
  std::lock_guard lock(mat.mutex);
  for (ViewBuild::Kept& k : mat.value.kept) {
    if (k.built.name != table) continue;
    std::erase_if(k.pages, [&](const ViewBuild::KeptPage& p) { return p.start == start; });
    k.pages.push_back({start, std::move(rows)});
    if (k.pages.size() > KEPT_PAGES) k.pages.erase(k.pages.begin());
    return;
  }
}

std::expected<ViewState, Failure> kick_view(Tab& tab, Cancels& cancels) {
  state::View view = tab.timeline.view();
  if (!view::needs_building(view)) {
    std::lock_guard lock(tab.mat->mutex);
    stop_building(tab.mat->value);
    return ViewState{"ready", std::nullopt, std::nullopt};
  }
  std::string key = view::view_key(view);

  std::lock_guard lock(tab.mat->mutex);
  ViewBuild& mat = tab.mat->value;
  if (auto* ready = std::get_if<ViewBuild::Ready>(&mat.state); ready && ready->key == key) {
    if (auto* kept = kept_for(mat, key)) kept->used = ++mat.tick;
    return ViewState{"ready", ready->rows, std::nullopt};
  }
  if (auto* failed = std::get_if<ViewBuild::Failed>(&mat.state); failed && failed->key == key)
    return ViewState{"failed: " + failed->failure.text, std::nullopt, failed->failure};
  if (auto* building = std::get_if<ViewBuild::Building>(&mat.state); building && building->key == key)
    return ViewState{"building", std::nullopt, std::nullopt};
  // Whatever builds now is for a step the user has left.
  stop_building(mat);
  if (auto* kept = kept_for(mat, key)) {
    kept->used = ++mat.tick;
    mat.state = ViewBuild::Ready{key, kept->built.name, kept->columns, kept->built.rows};
    mat.head.reset();
    return ViewState{"ready", kept->built.rows, std::nullopt};
  }

  std::vector<std::string> columns = view::visible_cols(tab.headers, view);
  std::string table = "__view_" + std::to_string(MAT_SEQ.fetch_add(1));
  std::optional<std::uint64_t> budget;
  if (tab.db_path)
    if (auto room = engine::free_space(tab.db_path->parent_path())) budget = *room / 4;
  std::optional<Build::From> from = parent_build(tab, mat);
  if (from && tab.conn) {
    // A few changed cells are one statement: made here, with no thread to wait for.
    auto made = view::derive_inline(*tab.conn, tab.headers, from->before, from->parent, from->step, table);
    if (!made) {
      mat.state = ViewBuild::Failed{key, made.error()};
      return ViewState{"failed: " + made.error().text, std::nullopt, made.error()};
    }
    if (*made) {
      std::vector<ViewBuild::KeptPage> pages = patched_pages(from, columns, **made);
      mat.state = ViewBuild::Ready{key, table, columns, (*made)->rows};
      mat.head.reset();
      const std::uint64_t bytes = estimated_bytes(**made, columns.size());
      mat.kept.push_back(
          ViewBuild::Kept{key, std::move(**made), std::move(columns), bytes, ++mat.tick, std::move(pages)});
      drop_later(tab, evict(mat, budget));
      step_finished(*tab.last);
      return ViewState{"ready", std::get<ViewBuild::Ready>(mat.state).rows, std::nullopt};
    }
  }
  auto second = shared(tab);
  ZARNU_PROPAGATE(second);
  auto build = std::make_shared<Build>(Build{std::move(*second), tab.headers, std::move(view), std::move(table), key,
                                             std::move(columns), std::move(from), budget, std::nullopt, tab.mat,
                                             tab.last, std::make_shared<detail::Busy>()});
  ViewBuild::Building waiting{key};
  if (build->from) {
    waiting.reads.push_back(build->from->parent.name);
    if (build->from->parent.base) waiting.reads.push_back(*build->from->parent.base);
  }
  build->scope.emplace(cancels, "view", build->con);
  waiting.stop = build->scope->flag();
  waiting.interrupt = build->con.interrupt_handle();
  auto previous_head = std::move(mat.head);
  const bool head_kept = previous_head && previous_head->key == key;
  if (!build->from && !head_kept && readable_unbuilt(build->view))
    waiting.head_coming = build->head_coming = std::make_shared<HeadComing>();
  mat.state = std::move(waiting);
  mat.head = head_kept ? std::move(previous_head) : std::nullopt;
  if (!spawn_detached([build] { run_build(*build); })) {
    // No thread: as if nothing was asked, so that a later poll tries again. No page waits yet: the state's mutex
    // has been held since the build was set up.
    build->scope->finish();
    if (build->head_coming) build->head_coming->done = true;
    mat.state = ViewBuild::None{};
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
  // A build's index is a view over its ordered rows, a derived build's a table.
  (void)con.exec("DROP VIEW IF EXISTS " + engine::quote_ident(name + "_idx"));
  (void)con.exec("DROP TABLE IF EXISTS " + engine::quote_ident(name + "_idx"));
  (void)con.exec("DROP TABLE IF EXISTS " + engine::quote_ident(name + "_ord"));
  (void)con.exec("DROP VIEW IF EXISTS " + engine::quote_ident(name + "_rows"));
  (void)con.exec("DROP TABLE IF EXISTS " + engine::quote_ident(name + "_chg"));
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
