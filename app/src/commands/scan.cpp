#include "commands/scan.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/foreground.hpp"
#include "commands/pii_kinds.hpp"
#include "commands/tabs.hpp"
#include "engine/anomalies.hpp"
#include "engine/column_checks.hpp"
#include "engine/columns.hpp"
#include "engine/ingest.hpp"
#include "engine/row_table.hpp"
#include "redact/in_force.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {
namespace {

std::atomic<std::uint64_t> IN_FLIGHT{0};
// Numbers the column scans.
std::atomic<std::uint64_t> NEXT{0};

// Counts a thread's work from before it starts until it ends, so that nothing is quiet in between.
struct InFlight {
  InFlight() { IN_FLIGHT.fetch_add(1); }
  ~InFlight() { IN_FLIGHT.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

template <class T>
void store(const Shared<T>& slot, T value) {
  std::lock_guard lock(slot->mutex);
  slot->value = std::move(value);
}

// What a scan of the tab's current view reads: the source headers for the kinds, and the visible columns that
// nothing masks (the policy's locked columns included) in the view's base relation.
struct ScanInputs {
  std::vector<std::string> headers, cols;
  std::string relation;
};
std::optional<ScanInputs> scan_inputs(const Tab& tab) {
  ScanInputs in;
  in.headers = tab.headers;
  state::View view = tab.timeline.view();
  auto relation = view::base_relation(in.headers, view);
  if (!relation) return std::nullopt;
  in.relation = std::move(*relation);
  auto masks = redact::masks_in_force(view, redact::locked_by_policy(in.headers));
  for (auto& col : view::visible_cols(in.headers, view))
    if (!masks.contains(col)) in.cols.push_back(std::move(col));
  return in;
}

// Lists work after a load with the scans until it ends, so that a pause or the tab's close stops it; a tab already
// closed pauses it at once.
class Listed {
 public:
  Listed(std::uint64_t id, const engine::Connection& con, Flag closed)
      : id_(id), pause_(std::make_shared<std::atomic<bool>>(false)) {
    std::lock_guard lock(AFTER_LOAD.mutex);
    if (closed && closed->load()) pause_->store(true);
    AFTER_LOAD.entries.push_back({id, con.interrupt_handle(), pause_, std::move(closed)});
  }
  ~Listed() {
    std::lock_guard lock(AFTER_LOAD.mutex);
    std::erase_if(AFTER_LOAD.entries, [&](const ScanEntry& e) { return e.id == id_; });
  }
  Listed(const Listed&) = delete;
  Listed& operator=(const Listed&) = delete;
  const Flag& pause() const { return pause_; }

 private:
  std::uint64_t id_;
  Flag pause_;
};

}  // namespace

std::uint64_t background_work() {
  return IN_FLIGHT.load();
}

std::shared_ptr<void> background_token() {
  return std::make_shared<InFlight>();
}

std::uint64_t scans_begun() {
  return NEXT.load();
}

void after_load(engine::Connection& con, const std::vector<std::string>& headers, const std::vector<std::string>& cols,
                std::string_view relation, const KindsSlot& kinds, const RogueSlot& rogue,
                const std::function<bool()>& wanted, const engine::Cells* kept, Flag closed) {
  // Listed until the scan ends, however it ends.
  const Listed listed(NEXT.fetch_add(1), con, closed);
  const Flag& pause = listed.pause();

  bool decided;
  {
    std::lock_guard lock(kinds->mutex);
    // A closed tab's kinds are of no use to anyone.
    decided = kinds->value.has_value() || (closed && closed->load());
  }
  // A wide file's checks read its cells, held once for every pass; none are held for a narrow or a large one.
  std::optional<engine::Cells> loaded, viewed;
  struct Drop {
    engine::Connection& con;
    std::optional<engine::Cells>& cells;
    ~Drop() {
      if (cells) cells->drop(con);
    }
  } drop_loaded{con, loaded}, drop_viewed{con, viewed};
  // A stop while the cells are made ends the scan there, rather than checking batch by batch.
  bool stopped = false;
  auto held = [&](const std::vector<std::string>& names, std::string_view over, std::optional<engine::Cells>& into) {
    auto made = give_way(con, *pause, [&] { return engine::Cells::of(con, names, over); });
    if (made)
      into = std::move(*made);
    else if (made.error().kind == Failure::Kind::cancelled || pause->load())
      stopped = true;
  };
  auto loaded_cells = [&]() -> const engine::Cells* { return kept ? kept : loaded ? &*loaded : nullptr; };
  if (!decided && !kept) held(headers, "data", loaded);
  std::optional<std::expected<std::vector<engine::NumCount>, Failure>> counts;
  if (!decided && !stopped && !loaded_cells() && relation == "data" && !cols.empty()) {
    // The file as loaded, narrow or large: its kinds and strays read the same values, counted once for both.
    bool decide = true;
    auto found = give_way(con, *pause, [&] {
      // A command that gave this scan no time may have decided the kinds meanwhile.
      {
        std::lock_guard lock(kinds->mutex);
        decide = !kinds->value;
      }
      return engine::column_checks_in(con, decide ? headers : std::vector<std::string>{}, cols, relation);
    });
    if (found) {
      if (decide) {
        // The first kinds stored since the slot was last cleared stay.
        std::lock_guard lock(kinds->mutex);
        if (!kinds->value) kinds->value = std::move(found->kinds);
      }
      counts.emplace(std::move(found->strays));
    } else if (!pause->load()) {
      counts.emplace(std::unexpected(std::move(found.error())));
    }
  } else {
    if (!decided) {
      if (stopped) {
        // nothing decided: the next scan tries again
      } else if (auto found = give_way(con, *pause, [&]() -> std::expected<std::optional<engine::ColumnKinds>, Failure> {
                   // A command that gave this scan no time may have decided them meanwhile.
                   {
                     std::lock_guard lock(kinds->mutex);
                     if (kinds->value) return std::nullopt;
                   }
                   auto decided_now = engine::column_kinds(con, headers, loaded_cells());
                   ZARNU_PROPAGATE(decided_now);
                   return std::optional(std::move(*decided_now));
                 });
                 found && *found) {
        // The first kinds stored since the slot was last cleared stay.
        std::lock_guard lock(kinds->mutex);
        if (!kinds->value) kinds->value = std::move(**found);
      }
    }

    if (cols.empty()) {
      counts.emplace();  // everything visible is masked: nothing to count
    } else if (!stopped && !pause->load()) {
      if (relation != "data" || !loaded_cells()) held(cols, relation, viewed);
      const engine::Cells* cells = relation == "data" && loaded_cells() ? loaded_cells() : viewed ? &*viewed : nullptr;
      if (!stopped && !pause->load()) {
        // Not `counts = give_way(…)`: g++ 12 at -O2 and above built that assignment so that a stopped count's
        // failure text was freed twice (an abort on closing a tab while it counts).
        auto got = give_way(con, *pause, [&] { return engine::anomaly_counts_in(con, cols, relation, cells); });
        counts.emplace(std::move(got));
      }
    }
  }
  if (wanted()) {
    if (counts && *counts)
      store(rogue, std::optional(engine::rogue_columns(**counts)));
    else if (pause->load())
      // Cut short by a pause: absent, so resuming counts again.
      store(rogue, std::optional<std::vector<engine::NumCount>>());
    else
      store(rogue, std::optional(std::vector<engine::NumCount>()));
  }
}

namespace {

// Work after the load listed with the scans, so that a pause or the tab's close stops it too.
template <class F>
auto listed(engine::Connection& con, const Flag& closed, F work) {
  static std::atomic<std::uint64_t> next{std::uint64_t{1} << 63};
  const Listed entry(next.fetch_add(1), con, closed);
  return work(*entry.pause());
}

// Pages by row id read a few blocks of a table where the row store decodes whole row groups. A paused or failed
// copy leaves the pages on the row store.
void keep_rows(engine::Connection& con, const Flag& closed) {
  (void)listed(con, closed, [&](const std::atomic<bool>& pause) {
    bool again = false;
    return give_way(con, pause, [&] {
      // An attempt cut short while it ended its transaction leaves it open.
      if (std::exchange(again, true)) (void)con.run("ROLLBACK;");
      return engine::keep_rows_table(con);
    });
  });
}

// A wide file's cells, one row each, kept for its pages and read by its checks: every statement over the file's
// own relation costs more the more columns it has, whatever it names. None for a narrow or a large file, or when
// paused.
std::optional<engine::Cells> keep_cells(engine::Connection& con, const std::vector<std::string>& columns,
                                        const Flag& closed) {
  auto made = listed(con, closed, [&](const std::atomic<bool>& pause) -> std::expected<std::optional<engine::Cells>, Failure> {
    if (pause.load()) return std::nullopt;
    return engine::Cells::of(con, columns, "data", engine::PAGE_CELLS);
  });
  if (!made || !*made) return std::nullopt;
  return std::move(**made);
}

}  // namespace

void run_load(LoadJob job) {
  // The engine forgets an interrupt that comes before a statement starts or between two of the load's
  // statements, so the flag is read on both sides of the load as well.
  // A tab closed meanwhile stops its load as a cancel does.
  auto stopped = [&] { return job.read.cancelled() || (job.closed && job.closed->load()); };
  std::expected<std::uint64_t, Failure> rows = std::unexpected(cancelled_failure());
  if (!stopped()) rows = engine::plain_ingest(job.source.path, engine::ingest(job.con, job.source));
  if (rows && stopped()) rows = std::unexpected(cancelled_failure());
  std::optional<std::vector<std::string>> columns;
  Failure failure;
  if (rows) {
    if (auto names = engine::table_columns(job.con); names && engine::name_with_nul(*names)) {
      // Formats the line index does not read are held to the same rule on their names here.
      failure = Failure(Failure::Kind::refused, *engine::name_with_nul(*names));
    } else if (names) {
      columns = std::move(*names);
      step_finished(*job.last);
    } else {
      failure = names.error();
    }
  } else {
    failure = rows.error();
  }
  // Decided before the load is published, so no page, status or export of the loaded rows shows such a column
  // in the clear; a stop of the read stops this too.
  std::optional<std::map<std::string, std::string>> kind_locks;
  if (columns) {
    if (auto locks = kind_locks_of(job.con, *columns, *rows)) {
      kind_locks = std::move(*locks);
    } else {
      failure = locks.error();
      columns.reset();
    }
  }
  job.read.finish();

  if (!columns) {
    store(job.load, Ingest{Ingest::Failed{or_cancelled(*job.read.flag(), std::move(failure))}});
    // A failed load is no work in progress: kept as started, the tab would show "load" running for ever.
    store(job.last, Last{});
    return;
  }
  auto locked = redact::locked_by_policy(*columns);
  for (const auto& [col, kind] : *kind_locks) locked.insert(col);
  store(job.load, Ingest{Ingest::Done{*columns, *rows, std::move(kind_locks)}});
  // The organisation's locked columns, by name or by kind, are masked from the first look on: their strays are
  // not counted either.
  std::vector<std::string> cols;
  for (const auto& col : *columns)
    if (!locked.contains(col)) cols.push_back(col);
  const std::optional<engine::Cells> cells = keep_cells(job.con, *columns, job.closed);
  if (cells) {
    std::lock_guard lock(job.load->mutex);
    if (auto* done = std::get_if<Ingest::Done>(&job.load->value.state)) done->cells = true;
  }
  // The copy runs beside the checks on a connection of its own: each leaves cores idle that the other takes (the
  // checks' single-threaded first rows, the copy's writes and commit). Without a second connection or a thread it
  // follows them.
  bool copying = false;
  if (!cells)
    if (auto second = job.con.share())
      copying = spawn_detached([con = std::move(*second), closed = job.closed, busy = background_token()]() mutable {
        keep_rows(con, closed);
      });
  after_load(job.con, *columns, cols, "data", job.kinds, job.rogue, [] { return true; }, cells ? &*cells : nullptr,
             job.closed);
  if (!cells && !copying) keep_rows(job.con, job.closed);
}

void start_scan(Tab& tab, bool at_once) {
  if (!tab.conn) return;
  auto con = tab.conn->share();
  if (!con) return;
  auto in = scan_inputs(tab);
  if (!in) return;
  const std::uint64_t gen = tab.scan_gen->fetch_add(1) + 1;
  if (at_once) {
    store(tab.rogue, std::optional<std::vector<engine::NumCount>>());
    store(tab.kinds, std::optional<engine::ColumnKinds>());
  }
  auto scan = [con = std::move(*con), in = std::move(*in), kinds = tab.kinds, rogue = tab.rogue,
               scan_gen = tab.scan_gen, gen, at_once, closed = tab.closed, busy = std::make_shared<InFlight>()]() mutable {
    if (!at_once) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (scan_gen->load() != gen) return;
      store(kinds, std::optional<engine::ColumnKinds>());
    }
    after_load(con, in.headers, in.cols, in.relation, kinds, rogue, [&] { return scan_gen->load() == gen; }, nullptr,
               closed);
  };
  // A scan that cannot start is skipped; the next step starts another.
  (void)spawn_detached(std::move(scan));
}

namespace {
// Pauses and interrupts the listed work of a closed tab; whether any is still listed.
bool interrupt_closed(const Flag& closed) {
  std::lock_guard lock(AFTER_LOAD.mutex);
  bool any = false;
  for (auto& entry : AFTER_LOAD.entries)
    if (entry.closed == closed) {
      entry.pause->store(true);
      entry.interrupt->interrupt();
      any = true;
    }
  return any;
}
}  // namespace

void stop_tab_work(Tab& tab) {
  // A delayed scan still asleep finds a newer generation and gives up; a running one's counts are not wanted.
  tab.scan_gen->fetch_add(1);
  {
    std::lock_guard lock(AFTER_LOAD.mutex);
    tab.closed->store(true);
  }
  if (auto load = std::exchange(tab.load_interrupt, nullptr)) load->interrupt();
  if (!interrupt_closed(tab.closed)) return;
  // The engine forgets an interrupt that lands between two statements, so it is sent again until the work is over.
  try {
    std::thread([closed = tab.closed] {
      while (interrupt_closed(closed)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the first interrupt alone stands.
  }
}

bool pause_after_load() {
  std::lock_guard lock(AFTER_LOAD.mutex);
  for (auto& entry : AFTER_LOAD.entries) {
    entry.pause->store(true);
    entry.interrupt->interrupt();
  }
  return !AFTER_LOAD.entries.empty();
}

void resume_after_load(AppState& st) {
  std::lock_guard lock(st.mutex);
  for (auto& tab : st.tabs.tabs) {
    if (!ingest_done(tab).first) continue;
    {
      std::lock_guard slot(tab.rogue->mutex);
      if (tab.rogue->value) continue;
    }
    if (!tab.conn) continue;
    auto con = tab.conn->share();
    if (!con) continue;
    auto in = scan_inputs(tab);
    if (!in) continue;
    (void)spawn_detached([con = std::move(*con), in = std::move(*in), kinds = tab.kinds, rogue = tab.rogue,
                          closed = tab.closed, busy = std::make_shared<InFlight>()]() mutable {
      after_load(con, in.headers, in.cols, in.relation, kinds, rogue, [] { return true; }, nullptr, closed);
    });
  }
}

namespace {
template <class Locate>
std::expected<void, Failure> kinds_ready_in(AppState& st, Locate locate) {
  std::unique_lock lock(st.mutex);
  Tab* located = locate();
  if (!located) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
  Tab& tab = *located;
  {
    std::lock_guard slot(tab.kinds->mutex);
    if (tab.kinds->value) return {};
  }
  if (!ingest_done(tab).first) return {};
  auto con = shared(tab);
  ZARNU_PROPAGATE(con);
  std::vector<std::string> headers = tab.headers;
  KindsSlot kinds = tab.kinds;
  lock.unlock();

  // The scan deciding them too stands aside meanwhile, and keeps these.
  const Foreground first;
  auto found = engine::column_checks_in(*con, headers, {}, "data");
  if (!found) return std::unexpected(replies::err(found.error().text));
  store(kinds, std::optional(std::move(found->kinds)));
  return {};
}
}  // namespace

std::expected<void, Failure> kinds_ready(AppState& st) {
  return kinds_ready_in(st, [&st] { return &st.tabs.cur(); });
}

std::expected<void, Failure> kinds_ready(AppState& st, std::uint64_t number) {
  return kinds_ready_in(st, [&st, number] { return st.tabs.find(number); });
}

std::expected<engine::ColumnKinds, Failure> kinds_set(Tab& tab) {
  {
    std::lock_guard slot(tab.kinds->mutex);
    if (tab.kinds->value) return *tab.kinds->value;
  }
  if (!tab.conn) return std::unexpected(replies::open_first());
  auto found = engine::column_checks_in(*tab.conn, tab.headers, {}, "data");
  if (!found) return std::unexpected(replies::err(found.error().text));
  store(tab.kinds, std::optional(found->kinds));
  return std::move(found->kinds);
}

}  // namespace zarnu::commands
