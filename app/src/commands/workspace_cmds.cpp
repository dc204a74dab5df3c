// The workspace file: saved as the tabs change, peeked at and restored when the window opens. A restore reuses a
// tab's working copy while its source is exactly as it was, so a large file is back without a new load.
#include <mutex>

#include "replies/replies.hpp"
#include "commands/saved_tabs.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/one_integer.hpp"
#include "files/work_dir.hpp"
#include "workspace/workspace.hpp"

namespace zarnu::commands {

namespace fs = std::filesystem;

namespace {

// Walks the tabs without locking, so the caller must hold the tabs mutex, as both callers here do.
bool any_source(const OpenTabs& w) {
  for (const auto& tab : w.tabs)
    if (tab.source) return true;
  return false;
}

// Reopens the remembered working copy as a loaded tab; its number, or none when anything fails, in which case
// the caller loads the source again.
std::optional<std::uint64_t> reopen_warm(const fs::path& db, const fs::path& source, AppState& st) {
  const Env& env = st.tabs.env;
  if (!env.retain_session(db)) return std::nullopt;
  auto con = engine::open_db(env, db);
  if (!con) return std::nullopt;
  drop_stale_views(*con);
  auto rows = engine::one_integer(*con, "SELECT count(*) FROM data");
  if (!rows) return std::nullopt;
  auto columns = engine::table_columns(*con);
  if (!columns || columns->empty()) return std::nullopt;

  // Everything that can fail is done by now. A slot is taken only for a copy that opened, counted
  // its rows and listed its columns, so a failed attempt leaves the tabs as they were for the
  // ordinary load.
  std::lock_guard lock(st.mutex);
  Tab& tab = take_slot(st.tabs);
  tab.source = source;
  tab.source_mark = engine::source_mark(source);
  tab.opened_identity = tab.source_identity = engine::source_identity(source);
  tab.db_path = db;
  tab.headers = *columns;
  tab.line_index.reset();
  {
    // The load's mutex is taken inside the tabs mutex; code that took the two in the opposite
    // order could deadlock with this.
    std::lock_guard slot(tab.load->mutex);
    // Sets the load straight to done with the counted rows, so the tab passes for loaded although
    // nothing was ingested.
    tab.load->value.state = Ingest::Done{*columns, static_cast<std::uint64_t>(*rows)};
  }
  tab.conn = std::move(*con);
  // Comes after the headers, the load state and the connection are in place on the tab.
  start_scan(tab, true);
  const std::uint64_t number = tab.number;
  st.tabs.rebalance();
  return number;
}

}  // namespace

// An empty path means that neither a data folder nor a session folder is available.
fs::path workspace_file(const OpenTabs& workspace) {
  if (workspace.data_dir) return *workspace.data_dir / "workspace.json";
  auto folder = workspace.env.session();
  return folder ? *folder / "workspace.json" : fs::path();
}

Done save_workspace(const std::vector<Width>& widths, AppState& st) {
  std::lock_guard lock(st.mutex);
  const fs::path path = workspace_file(st.tabs);
  SavedTabs saved = saved_tabs(st.tabs, widths);
  if (saved.tabs.empty()) {
    // With a file still loading the last saved workspace stays; with none open there is nothing to reopen.
    if (!saved.any_source) {
      std::error_code ec;
      // The form with an error code does not throw, and its result is ignored: a file that cannot
      // be removed does not make the save fail.
      fs::remove(path, ec);
    }
    return {};
  }
  std::vector<workspace::Tab> tabs;
  for (auto& t : saved.tabs) {
    std::optional<workspace::Warm> warm;
    if (t.tab->db_path) warm = workspace::warm(*t.tab->db_path, *t.tab->source);
    // The size comes from the warm record when there is one, so the two entries agree; otherwise
    // the source is stamped now, and an unreadable source gets the size of an empty Stamp. This
    // must precede the next line, which moves both values away.
    t.session.source.bytes = warm ? warm->bytes : workspace::stamp(*t.tab->source).value_or(workspace::Stamp{}).bytes;
    tabs.push_back(workspace::Tab{std::move(t.session), std::move(warm)});
  }
  return workspace::write(path, workspace::Workspace::make(std::move(tabs), saved.active));
}

// Lists the file names a restore would start from, without opening them. An unreadable workspace
// gives an empty list and not an error, and so does a window that already has a source open.
Result<replies::PeekOut> peek_workspace(AppState& st) {
  fs::path path;
  {
    std::lock_guard lock(st.mutex);
    if (any_source(st.tabs)) return replies::PeekOut{};
    path = workspace_file(st.tabs);
  }
  replies::PeekOut out;
  if (auto saved = workspace::read(path))
    for (const auto& tab : saved->tabs) {
      const fs::path source = tab.session.source.path;
      out.files.push_back(file_name(source).value_or(tab.session.source.path));
    }
  return out;
}

// Brings back the saved tabs one by one; an entry that cannot be restored is skipped and the
// others still come back. The mutex is taken in short stretches, because reopen_warm locks it
// itself and must find it free.
Result<replies::RestoreOut> restore_workspace(AppState& st, const ReadCheck& may_read) {
  fs::path path;
  {
    std::lock_guard lock(st.mutex);
    if (any_source(st.tabs)) return replies::RestoreOut{};
    path = workspace_file(st.tabs);
  }
  auto saved = workspace::read(path);
  if (!saved) return replies::RestoreOut{};

  replies::RestoreOut out;
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < saved->tabs.size(); ++i) {
    const workspace::Tab& entry = saved->tabs[i];
    const std::string& source = entry.session.source.path;
    // Asked before check_source, so a path that may not be read is not examined either.
    if (!may_read(source)) continue;
    const session::SourceCheck check = check_source(entry.session.source);
    // Only a missing source drops the tab. Other findings go into the warning sent with the tab
    // below.
    if (std::holds_alternative<session::SourceCheck::Missing>(check.state)) continue;
    // Rebuilt before anything is opened, so a damaged history does not leave a tab without its
    // steps.
    auto timeline = session::restore(entry.session);
    if (!timeline) continue;

    std::optional<std::uint64_t> number;
    if (entry.warm && workspace::usable(st.tabs.env, *entry.warm, source)) {
      number = reopen_warm(entry.warm->db, source, st);
      if (number) ++out.warm;
    }
    if (!number) {
      auto opened = start_open(source, st);
      if (!opened) continue;
      number = *opened;
    }
    {
      std::lock_guard lock(st.mutex);
      Tab* tab = st.tabs.find(*number);
      // The tab may have been closed between its opening and this lock.
      if (!tab) continue;
      tab->timeline = std::move(*timeline);
    }
    // Saved positions shift when entries are skipped. With tabs 0, 1 and 2 saved, 2 active and 1
    // skipped, out.tabs holds one entry here, so active becomes 1. It must be set before the push
    // below.
    if (i == saved->active) out.active = out.tabs.size();
    numbers.push_back(*number);
    out.tabs.push_back(
        replies::load_out(source, {entry.session.widths.begin(), entry.session.widths.end()}, session::warning(check, source)));
  }
  if (!numbers.empty()) {
    std::lock_guard lock(st.mutex);
    // numbers runs parallel to out.tabs, so the active index fits both; the tab's position is then
    // looked up afresh by its number.
    if (auto at = st.tabs.position_of(numbers[out.active])) st.tabs.current = *at;
  }
  return out;
}

}  // namespace zarnu::commands
