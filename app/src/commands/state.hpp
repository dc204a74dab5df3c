#pragma once

// The application state every command receives, the open tabs and the slots a tab shares with the threads
// working for it. The tabs change only under `AppState::mutex`; a slot has its own mutex, taken after the tabs
// mutex and before the cancellation registry. A background thread keeps handles to slots, never to a tab or to
// the list of tabs: a thread that must find its tab again takes the tabs mutex and looks it up by number.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/cancels.hpp"
#include "commands/join_cache.hpp"
#include "compliance/certificate.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "engine/source_identity.hpp"
#include "engine/source_mark.hpp"
#include "files/env.hpp"
#include "index/line_index.hpp"
#include "llm/llm.hpp"
#include "replies/pivot.hpp"
#include "replies/records.hpp"
#include "state/timeline.hpp"
#include "view/derive.hpp"
#include "view/paging.hpp"

namespace zarnu::commands {

using Clock = std::chrono::steady_clock;

// A value behind its own mutex, shared by a tab and its background threads, which may outlive the tab.
template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};
template <class T>
using Shared = std::shared_ptr<Locked<T>>;

template <class T>
Shared<T> make_shared_slot() {
  return std::make_shared<Locked<T>>();
}

// A tab's load.
struct Ingest {
  struct Idle {};
  struct Running {};
  struct Done {
    std::vector<std::string> columns;
    std::uint64_t rows = 0;
    // The columns the organisation keeps masked for the kind of personal data found in them, by kind word;
    // none when the load did not decide them.
    std::optional<std::map<std::string, std::string>> kind_locks = std::nullopt;
    // The load kept the file's cells (engine::PAGE_CELLS), which pages of a view showing them read.
    bool cells = false;
    // The lines the load could not read, once counted: only a load writes them, so the first status after it
    // counts them for every later one, which otherwise asks the engine twice on each poll under the tabs mutex.
    std::optional<std::uint64_t> rejected = std::nullopt;
  };
  struct Failed {
    Failure failure;  // cancelled, or the engine's own text
  };
  std::variant<Idle, Running, Done, Failed> state;
};

// The first rows a build reads for its view before it sorts: done once they are published as the head, or once
// the build gave up on them. Guarded by the build state's mutex.
struct HeadComing {
  std::condition_variable ready;
  bool done = false;
};

// A tab's view build, by the key of the view it is for. A ready build keeps its row count, so no separate count
// is needed.
struct ViewBuild {
  struct None {};
  struct Building {
    std::string key;
    // The build's own cancel flag and its connection's interrupt: a build for a step the user has left is
    // stopped by these, without touching other work of the same name.
    Flag stop = nullptr;
    std::shared_ptr<engine::InterruptHandle> interrupt = nullptr;
    std::vector<std::string> reads = {};  // the kept views it is made from
    // Set when the build reads the view's first rows before its sort; pages asked meanwhile wait for them rather
    // than run the same read beside it.
    std::shared_ptr<HeadComing> head_coming = nullptr;
  };
  struct Ready {
    std::string key;
    std::string table;                 // __view_<n>
    std::vector<std::string> columns;  // the visible columns' underlying names, in order
    std::uint64_t rows = 0;
  };
  struct Failed {
    std::string key;
    Failure failure;  // cancelled, or the engine's own text
  };
  std::variant<None, Building, Ready, Failed> state;
  // The first rows of an unbuilt view, read once for its key and served to the grid until a build of that key
  // publishes: every page asked meanwhile would otherwise sort the whole store again.
  struct Head {
    std::string key;
    std::shared_ptr<const view::Page> rows;
  };
  std::optional<Head> head = std::nullopt;
  // The built views of recent steps, the ready one among them: a step whose view is kept is ready at once, and
  // an edit's view is made from its parent's. The least recently used go first past KEPT_MAX or the disk budget.
  struct KeptPage {
    std::uint64_t start = 0;
    std::shared_ptr<const view::Page> rows;
  };
  struct Kept {
    std::string key;
    view::Built built;
    std::vector<std::string> columns;
    std::uint64_t bytes = 0;  // an estimate of what it holds on disk
    std::uint64_t used = 0;   // the tick of its last use
    // The pages last read or served from it, the newest last: a built view never changes, so they answer the
    // same pages again, and a view made from it by a few changed cells starts with them patched.
    std::vector<KeptPage> pages = {};
  };
  std::vector<Kept> kept = {};
  std::uint64_t tick = 0;
};

// Built views kept per tab, the ready one included.
inline constexpr std::size_t KEPT_MAX = 6;
// Pages kept per built view, and the most rows a kept page holds.
inline constexpr std::size_t KEPT_PAGES = 4;
inline constexpr std::size_t KEPT_PAGE_ROWS = 1000;

// Numbers built views for the whole run, across tabs: "__view_" and the value taken.
inline std::atomic<std::uint64_t> MAT_SEQ{0};

// A tab's export in progress.
struct ExportJob {
  struct Idle {};
  struct Running {
    std::string file;
    std::uint64_t done = 0, total = 0;
  };
  struct Done {
    std::uint64_t rows = 0;
    std::string file;
    std::uint64_t sheets = 0;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Idle, Running, Done, Failed> state;
};

// A tab's last step: when it started, and once the first page or build after it is ready, how long it took.
struct Last {
  struct None {};
  struct Started {
    std::string kind;
    Clock::time_point at;
  };
  struct Finished {
    std::string kind;
    std::uint64_t ms = 0;
  };
  std::variant<None, Started, Finished> state;
};

// A personal-data list (a scan's, or the columns an export would leak) and the view key it was made for.
struct PiiList {
  std::string key;
  std::vector<replies::PiiOut> columns;
};

// The pivot suggestion and the view key it was made for.
struct PivotCache {
  std::string key;
  replies::PivotPick pick;
};

// One open tab. A default tab is empty: number 0, no source, no database, the origin step alone.
struct Tab {
  std::uint64_t number = 0;                     // unique for the run, never given twice; 0 for a default empty tab
  std::optional<std::filesystem::path> source;  // what the working copy was loaded from (a sheet's staged copy)
  std::optional<std::string> own_name;          // shown instead of the source's file name
  std::optional<engine::SourceMark> source_mark;
  // The source's identity when it was opened, never replaced; and as this run last knew it, which a save over
  // the source replaces (with the mark) once the saved file is in place.
  std::optional<engine::SourceIdentity> opened_identity, source_identity;
  std::optional<std::pair<std::filesystem::path, engine::SourceMark>> workbook_origin;
  std::optional<engine::SourceIdentity> workbook_identity;  // of the workbook a sheet was opened from
  std::optional<std::filesystem::path> db_path;
  std::optional<engine::Connection> conn;  // used only under the tabs mutex
  std::vector<std::string> headers;
  state::Timeline timeline;
  std::optional<Clock::time_point> load_started;
  double load_secs = 0;         // the open command's estimate of the load's length
  std::uint64_t view_rows = 0;  // the current view's row count as status last reported it
  bool view_rows_loaded = false;  // that count was reported for the loaded rows, not from the line index
  Shared<Ingest> load = make_shared_slot<Ingest>();
  Shared<ViewBuild> mat = make_shared_slot<ViewBuild>();
  Shared<ExportJob> export_job = make_shared_slot<ExportJob>();
  Shared<Last> last = make_shared_slot<Last>();
  // What the column scan found: absent until decided; the rogue columns are an empty list when none was found.
  Shared<std::optional<engine::ColumnKinds>> kinds = make_shared_slot<std::optional<engine::ColumnKinds>>();
  Shared<std::optional<std::vector<engine::NumCount>>> rogue =
      make_shared_slot<std::optional<std::vector<engine::NumCount>>>();
  // Raised by every scan started for the tab; a scan whose generation is no longer the tab's keeps no counts.
  std::shared_ptr<std::atomic<std::uint64_t>> scan_gen = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Set once the tab closes, so that its load and scans stop; with the load's connection, which a close interrupts.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<engine::InterruptHandle> load_interrupt;
  std::optional<std::shared_ptr<index::IndexState>> line_index;             // a text source's index while it loads
  std::map<std::string, std::uint64_t> row_counts;                          // by view key
  std::set<std::string> counts_started;                                     // view keys being counted
  // The certificate's source file (the workbook, for a sheet's tab) as hashed: SHA-256 hex at that identity.
  std::optional<std::pair<std::string, engine::SourceIdentity>> source_digest;
  // The certificates of this tab's exports, by the destination text as the interface sent it; shared with the
  // export threads, which store them once a file is written.
  Shared<std::map<std::string, compliance::ComplianceCertificate>> receipts =
      make_shared_slot<std::map<std::string, compliance::ComplianceCertificate>>();
  std::optional<std::string> previous_request;                              // the ask box's last answered question
  std::optional<std::string> ask_column;
  // The category values of the file's columns, gathered by the first request that needed them; masked columns'
  // values are kept here only, never handed to the interpreter or the model.
  std::optional<std::map<std::string, std::vector<std::string>>> category_values;
  std::optional<PiiList> leak_cache, scan_cache;
  // The view key of the last leak list the user was shown: a confirmation to export holds for that view only.
  std::optional<std::string> leaks_shown;
  std::optional<PivotCache> pivot_pick;
};

// The live open tabs; only touched under `AppState::mutex`.
struct OpenTabs {
  std::optional<llm::Llm> llm;                      // the assistant's model while no request is using it
  std::optional<std::string> model_error;           // why the language model failed to load; kept for the run
  std::vector<Tab> tabs = std::vector<Tab>(1);  // in tab-bar order; never empty
  std::size_t current = 0;                          // may be left past the end; readers clamp it first
  std::uint64_t next_id = 1;                        // the last tab number given out
  std::optional<std::filesystem::path> models_dir;
  std::optional<std::filesystem::path> data_dir;
  bool first_launch = false;
  std::optional<JoinCache> join_cache;
  // Every snapshot pair handed out, so that clearing working files spares those still read.
  std::vector<std::weak_ptr<SnapshotPair>> join_pairs;
  // The run's environment, set once at start-up before any command runs and only read after.
  Env env;

  // The current tab, after storing the current index clamped to the last tab.
  Tab& cur();
  // A new empty tab with the next tab number, not yet in the list.
  Tab fresh();
  // The open tab with that number, or none. The pointer holds only while the tabs mutex stays held; after any
  // release, look the tab up again.
  Tab* find(std::uint64_t number);
  std::optional<std::size_t> position_of(std::uint64_t number) const;
  // Shares the total memory budget over the tabs by the size of their sources now and applies each limit; tabs
  // without a database get none, and a limit that cannot be applied leaves that tab's old one.
  void rebalance();
  void rebalance(std::string_view total);
  // Adds a tab that already holds its data (a join's or a reshape's result): starts its column scan at once,
  // appends it, makes it current and shares the memory budget again. The tab keeps its database path and
  // source, so closing it deletes what the program owns of them.
  void push_tab(Tab tab);
  // Drops the join cache; its files go once no request reads them.
  void drop_join_cache();
};

// The application state, made once at start-up with one empty tab; start-up sets its environment, a test hands
// in its own.
struct AppState {
  AppState() = default;
  explicit AppState(Env env) { tabs.env = std::move(env); }

  Cancels cancels;
  std::mutex mutex;  // over `tabs`
  OpenTabs tabs;
};

}  // namespace zarnu::commands
