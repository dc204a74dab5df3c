// Making a tab current, moving it along the tab bar and closing it.
#include <mutex>
#include <utility>

#include "commands/open_tabs.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "engine/tabs.hpp"
#include "files/work_dir.hpp"
#include "workspace/discard.hpp"

namespace zarnu::commands {

namespace {
const Failure no_such_tab{Failure::Kind::not_found, "That tab is no longer open."};
}  // namespace

Done switch_tab(std::size_t index, AppState& st) {
  std::lock_guard lock(st.mutex);
  if (index >= st.tabs.tabs.size()) return std::unexpected(no_such_tab);
  st.tabs.current = index;
  return {};
}

Done move_tab(std::size_t from, std::size_t to, AppState& st) {
  std::lock_guard lock(st.mutex);
  OpenTabs& w = st.tabs;
  if (from >= w.tabs.size() || to >= w.tabs.size()) return std::unexpected(no_such_tab);
  if (from == to) return {};
  // The current tab stays current wherever it moves, found again by its number.
  const std::uint64_t current = w.cur().number;
  Tab moving = std::move(w.tabs[from]);
  w.tabs.erase(w.tabs.begin() + static_cast<std::ptrdiff_t>(from));
  w.tabs.insert(w.tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
  if (auto at = w.position_of(current)) w.current = *at;
  return {};
}

Done close_tab(std::size_t index, AppState& st) {
  std::lock_guard lock(st.mutex);
  OpenTabs& w = st.tabs;
  if (index >= w.tabs.size()) return std::unexpected(no_such_tab);
  if (w.join_cache && (w.join_cache->left == w.tabs[index].number || w.join_cache->right == w.tabs[index].number))
    w.drop_join_cache();
  if (w.tabs.size() == 1) {
    // The list is never empty: an empty tab with a number of its own takes the last one's place.
    drop_copy(w.env, w.tabs[0]);
    w.tabs[0] = w.fresh();
    w.current = 0;
    return {};
  }
  const std::size_t current = engine::after_close(w.tabs.size(), index, std::min(w.current, w.tabs.size() - 1));
  drop_copy(w.env, w.tabs[index]);
  w.tabs.erase(w.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  w.current = current;
  w.rebalance();
  return {};
}

void push_written_tab(AppState& st, std::string name, std::vector<std::string> columns,
                      std::optional<engine::Connection> con, const std::filesystem::path& db, std::uint64_t rows) {
  Tab tab = st.tabs.fresh();
  tab.own_name = std::move(name);
  tab.headers = columns;
  tab.conn = std::move(con);
  // Closing the tab removes its database with the rest of its working copy.
  tab.db_path = db;
  // `rows` is the new table's own count: its first status starts no count beside the first page.
  tab.row_counts.emplace(count_key(tab.timeline.view()), rows);
  {
    std::lock_guard slot(tab.load->mutex);
    // A database this program has just written holds no rejected lines.
    tab.load->value.state = Ingest::Done{std::move(columns), rows, std::nullopt, false, 0};
  }
  st.tabs.push_tab(std::move(tab));
}

void drop_copy(const Env& env, Tab& tab) {
  // The load and scans working for it stop rather than finish work that nobody will see.
  stop_tab_work(tab);
  tab.conn.reset();
  if (auto db = std::exchange(tab.db_path, std::nullopt)) workspace::discard(env, *db);
  if (tab.source && env.owned(*tab.source)) (void)env.remove_owned(*tab.source);
}

}  // namespace zarnu::commands
