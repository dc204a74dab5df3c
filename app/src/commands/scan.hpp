#pragma once

// The load of an opened file and the column scans that follow it and most steps: each runs on its own detached
// thread with its own connection, and meets the command side only through the tab's shared slots, the
// cancellation registry and the list of running scans. No thread here takes the tabs mutex. Their statements give
// way to work the user waits for (commands/foreground.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cancels.hpp"
#include "commands/state.hpp"
#include "commands/threads.hpp"
#include "engine/cells.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "engine/source.hpp"

namespace zarnu::commands {

using KindsSlot = Shared<std::optional<engine::ColumnKinds>>;
using RogueSlot = Shared<std::optional<std::vector<engine::NumCount>>>;

// The scans running now. A pause sets every listed scan's flag and interrupts its connection; entries stay until
// their scans end.
struct ScanEntry {
  std::uint64_t id = 0;
  std::shared_ptr<engine::InterruptHandle> interrupt;
  Flag pause;
  Flag closed;  // the tab's, set when it closes; null for work of no tab
};
struct ScanList {
  std::mutex mutex;
  std::vector<ScanEntry> entries;
};
// Never destroyed: detached scan threads may still leave the list while the program exits.
inline ScanList& AFTER_LOAD = *new ScanList();

// How many load and scan threads are at work or waiting to scan, for a runner that waits until all is quiet.
std::uint64_t background_work();
// Counted in `background_work` for as long as the token lives: made before a thread starts, kept by its work.
std::shared_ptr<void> background_token();
// How many column scans have begun in this run.
std::uint64_t scans_begun();

// The column scan proper, on the given connection: decides the kinds of `headers` over the loaded data unless the
// slot already holds kinds, then counts stray values of `cols` in `relation` and keeps the rogue columns while
// `wanted` says the result still counts. A paused scan leaves the rogue columns absent, to be done again. `kept`:
// the loaded data's cells when the load kept them, which the scan reads in place of gathering its own. `closed`:
// the tab's flag; once it is set the scan decides and counts nothing more.
void after_load(engine::Connection& con, const std::vector<std::string>& headers, const std::vector<std::string>& cols,
                std::string_view relation, const KindsSlot& kinds, const RogueSlot& rogue,
                const std::function<bool()>& wanted, const engine::Cells* kept = nullptr, Flag closed = nullptr);

// What the load thread is handed: it owns the connection and finishes the "read" registration.
struct LoadJob {
  engine::Connection con;
  engine::Source source;
  Shared<Ingest> load;
  Shared<Last> last;
  KindsSlot kinds;
  RogueSlot rogue;
  CancelScope read;
  Flag closed;  // the tab's
};
// Copies the source into the row store, publishes done or failed, and on success scans the columns.
void run_load(LoadJob job);

// Starts a scan of the tab's current view on a second connection: delayed by 300 ms unless `at_once`, and given up
// when a newer scan of the tab started meanwhile. Nothing happens without a database or a thread. The caller
// holds the tabs mutex.
void start_scan(Tab& tab, bool at_once);

// Stops the tab's load and column scans, waiting or running, as it closes: what they would store reaches no tab.
// The caller holds the tabs mutex.
void stop_tab_work(Tab& tab);

// Stops every running scan; whether any was running.
bool pause_after_load();
// Starts a scan again for every loaded tab whose rogue columns are absent, keeping kinds already decided. Takes
// the tabs mutex: the caller must not hold it.
void resume_after_load(AppState& st);

// Caches the current tab's column kinds when its file is loaded; "Open a file first." without a database.
std::expected<void, Failure> kinds_ready(AppState& st);
// The same for the tab of that number; TAB_CLOSED once it is gone.
std::expected<void, Failure> kinds_ready(AppState& st, std::uint64_t number);
// The tab's column kinds, decided now on its own connection when not decided yet. The caller holds the tabs mutex.
std::expected<engine::ColumnKinds, Failure> kinds_set(Tab& tab);

}  // namespace zarnu::commands
