// Opening a file into a tab, the first look at its finished load, and adding a tab that already holds its data.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <variant>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "replies/wording.hpp"
#include "engine/database.hpp"
#include "engine/room.hpp"
#include "engine/source.hpp"
#include "files/local_path.hpp"
#include "index/line_index.hpp"
#include "policy/policy.hpp"

namespace zarnu::commands {
namespace {

// Seconds the copy is expected to take, at 15 million cells a second; 0 when the file gives nothing to go on.
double load_estimate(const engine::Source& source) {
  if (source.parquet()) return 0.5;
  if (!source.size) return 0;
  const double size = static_cast<double>(*source.size);
  const double columns = static_cast<double>(source.columns().value_or(0));
  const double row_bytes = static_cast<double>(source.row_bytes.value_or(0));
  if (size <= 0 || columns <= 0 || row_bytes <= 0) return 0;
  return std::max(size / row_bytes * columns / 15'000'000.0, 0.1);
}

std::uint64_t unix_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

Result<std::uint64_t> start_open(const std::string& path, AppState& st) {
  static std::atomic<std::uint64_t> NEXT_DB{0};
  const std::filesystem::path source = path;

  std::lock_guard lock(st.mutex);
  // The tab is taken before any check, so that a refused file leaves an empty tab current.
  Tab& tab = take_slot(st.tabs);
  const std::uint64_t number = tab.number;

  if (auto ok = files::local_path(source); !ok) return std::unexpected(replies::err(ok.error()));
  if (auto ok = files::regular_file(source); !ok) return std::unexpected(ok.error());
  const Env& env = st.tabs.env;
  const engine::Source resolved = engine::resolve_source(source);
  if (auto full = engine::room_for(env, resolved)) return std::unexpected(*full);

  std::optional<std::shared_ptr<index::IndexState>> line_index;
  if (resolved.indexable()) {
    auto started = index::start_index(source, resolved.delimiter());
    if (!started) return std::unexpected(replies::err(started.error()));
    line_index = std::move(*started);
  }

  auto folder = env.session();
  if (!folder) return std::unexpected(replies::err(folder.error()));
  std::filesystem::path db_path =
      *folder / ("zarnu-" + std::to_string(unix_ms()) + "-" + std::to_string(NEXT_DB.fetch_add(1)) + ".duckdb");
  auto con = engine::open_db(env, db_path);
  if (!con) return std::unexpected(replies::err(con.error()));
  auto loader = con->share();
  if (!loader) return std::unexpected(replies::err(loader.error()));

  tab.line_index = std::move(line_index);
  tab.conn = std::move(*con);
  tab.db_path = db_path;
  tab.source = source;
  tab.source_mark = engine::source_mark(source);
  tab.opened_identity = tab.source_identity = engine::source_identity(source);
  tab.load_started = Clock::now();
  tab.load_secs = load_estimate(resolved);

  {
    std::lock_guard slot(tab.load->mutex);
    tab.load->value.state = Ingest::Running{};
  }
  CancelScope read(st.cancels, "read", *loader);
  {
    std::lock_guard slot(tab.last->mutex);
    tab.last->value.state = Last::Started{"load", Clock::now()};
  }
  {
    std::lock_guard slot(tab.kinds->mutex);
    tab.kinds->value.reset();
  }
  {
    std::lock_guard slot(tab.rogue->mutex);
    tab.rogue->value.reset();
  }

  tab.load_interrupt = loader->interrupt_handle();
  LoadJob job{std::move(*loader), resolved, tab.load, tab.last, tab.kinds, tab.rogue, std::move(read), tab.closed};
  auto body = [job = std::move(job), busy = background_token()]() mutable { run_load(std::move(job)); };
  if (!spawn_detached(std::move(body))) {
    // No thread: the load ends at once, as a failure the user can retry.
    {
      std::lock_guard slot(tab.load->mutex);
      tab.load->value.state = Ingest::Failed{other_failure("Could not start reading the file. Try again.")};
    }
    {
      std::lock_guard slot(tab.last->mutex);
      tab.last->value.state = Last::None{};
    }
  }

  st.tabs.rebalance();
  return number;
}

bool cells_kept(const Tab& tab) {
  std::lock_guard lock(tab.load->mutex);
  const auto* done = std::get_if<Ingest::Done>(&tab.load->value.state);
  return done && done->cells;
}

std::pair<bool, std::uint64_t> ingest_done(Tab& tab) {
  std::lock_guard lock(tab.load->mutex);
  auto* done = std::get_if<Ingest::Done>(&tab.load->value.state);
  if (!done) return {false, 0};
  if (tab.headers.empty() && !done->columns.empty()) {
    tab.headers = done->columns;
    // The organisation's locked columns get their mask steps once, straight into the tree.
    const std::string mode = policy::mode();
    for (const auto& col : tab.headers)
      if (policy::locks_column(col)) tab.timeline.apply(state::Op{state::Op::Mask{col, mode}});
  }
  // Also after a restored history has replaced the tree.
  if (!tab.timeline.kind_locks && done->kind_locks) tab.timeline.kind_locks = done->kind_locks;
  return {true, done->rows};
}

void OpenTabs::push_tab(Tab tab) {
  start_scan(tab, true);
  tabs.push_back(std::move(tab));
  current = tabs.size() - 1;
  rebalance();
}

}  // namespace zarnu::commands
