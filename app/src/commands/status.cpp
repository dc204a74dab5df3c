// The status poll: reports the open tabs and the current one, and moves the current tab forward (a finished
// load's columns, the view's build, a count of its rows). It never waits for engine work: builds and counts run
// on threads of their own and the reply repeats the last known values until they arrive.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <variant>

#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "commands/view.hpp"
#include "replies/wording.hpp"
#include "engine/progress.hpp"
#include "engine/rejects.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

namespace {

std::string ingest_words(const Ingest& load) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Ingest::Idle>)
          return "idle";
        else if constexpr (std::is_same_v<S, Ingest::Running>)
          return "running";
        else if constexpr (std::is_same_v<S, Ingest::Done>)
          return "done";
        else
          return "failed: " + s.failure.text;
      },
      load.state);
}

// Counts the view's rows on a thread of its own and stores the count under the key in the tab of that number,
// if it is still open. A failed count stores nothing, so a later poll counts again.
Done start_count(AppState& st, Tab& tab, const state::View& view, const std::string& key) {
  auto second = shared(tab);
  if (!second) {
    tab.counts_started.erase(key);
    return std::unexpected(second.error());
  }
  auto con = std::make_shared<engine::Connection>(std::move(*second));
  auto running = std::make_shared<detail::Busy>();
  bool started = spawn_detached([&st, con, running, headers = tab.headers, view, key, number = tab.number] {
    auto counted = view::count(*con, headers, view);
    std::lock_guard lock(st.mutex);
    if (Tab* found = st.tabs.find(number)) {
      found->counts_started.erase(key);
      if (counted) found->row_counts[key] = *counted;
    }
  });
  // Without a thread the key goes back, so that a later poll counts again.
  if (!started) tab.counts_started.erase(key);
  return {};
}

std::string export_words(const ExportJob& job) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ExportJob::Idle>) {
          return "";
        } else if constexpr (std::is_same_v<S, ExportJob::Running>) {
          const std::uint64_t pct = s.total == 0 ? 0 : s.done * 100 / s.total;
          return "writing " + s.file + "\u2026 " + std::to_string(pct) + "%";
        } else if constexpr (std::is_same_v<S, ExportJob::Done>) {
          std::string out = "saved " + std::to_string(s.rows) + " rows to " + s.file;
          if (s.sheets >= 2) out += " across " + std::to_string(s.sheets) + " sheets";
          return out;
        } else {
          return "export failed: " + s.message;
        }
      },
      job.state);
}

}  // namespace

Result<replies::Status> status(AppState& st) {
  std::lock_guard tabs_lock(st.mutex);
  OpenTabs& w = st.tabs;
  replies::Status out;

  // The tabs before the current index is clamped: a tab is active when it stands at the index as it was.
  const std::size_t current_at_start = w.current;
  for (std::size_t i = 0; i < w.tabs.size(); ++i) {
    const Tab& t = w.tabs[i];
    replies::TabOut tab_out;
    tab_out.id = t.number;
    tab_out.name = tab_name(t);
    if (t.source) tab_out.path = replies::path_str(*t.source);
    tab_out.stale = t.source && t.source_mark && engine::source_changed(*t.source, *t.source_mark);
    {
      std::lock_guard lock(t.load->mutex);
      if (auto* done = std::get_if<Ingest::Done>(&t.load->value.state)) tab_out.rows = done->rows;
    }
    tab_out.active = i == current_at_start;
    const std::size_t visible = t.timeline.visible().size();
    tab_out.steps = visible > 0 ? visible - 1 : 0;
    tab_out.current = t.timeline.current;
    out.tabs.push_back(std::move(tab_out));
  }

  Tab& tab = w.cur();
  std::vector<std::string> index_headers;
  if (tab.line_index && *tab.line_index) {
    const index::IndexState& index = **tab.line_index;
    std::shared_lock lock(index.mutex);
    index_headers = index.headers;
    out.scan_error = index.error;
    out.indexed_rows = index.rows;
    out.index_complete = index.done;
    out.scan_pct = std::min(100u, index::scan_percent(index));
  }

  const auto [loaded, loaded_rows] = ingest_done(tab);
  {
    std::lock_guard lock(tab.load->mutex);
    double elapsed = 0;
    if (tab.load_started) elapsed = std::chrono::duration<double>(Clock::now() - *tab.load_started).count();
    if (loaded) {
      out.read_pct = 100;
    } else {
      out.read_pct = static_cast<std::uint64_t>(std::max(0, engine::read_progress(elapsed, tab.load_secs)));
      out.read_eta = engine::eta_words(elapsed, tab.load_secs);
    }
    if (auto* done = std::get_if<Ingest::Done>(&tab.load->value.state); done && tab.conn) {
      if (!done->rejected) done->rejected = engine::reject_count(*tab.conn);
      out.rejected = *done->rejected;
    }
    {
      std::lock_guard rogue_lock(tab.rogue->mutex);
      if (tab.rogue->value)
        for (const auto& count : *tab.rogue->value)
          out.rogue.push_back(replies::RogueOut{count.col, count.filled, count.strays});
    }
    out.ingest = ingest_words(tab.load->value);
  }

  {
    std::lock_guard lock(tab.last->mutex);
    if (auto* started = std::get_if<Last::Started>(&tab.last->value.state)) {
      out.doing_what = started->kind;
    } else if (auto* finished = std::get_if<Last::Finished>(&tab.last->value.state)) {
      out.last_what = finished->kind;
      out.last_ms = finished->ms;
    }
  }

  if (tab.source && tab.source_mark) out.source_warning = engine::source_warning(*tab.source, *tab.source_mark);

  const state::View view = tab.timeline.view();
  if (loaded) {
    out.headers = view::shown_cols(tab.headers, view);
    auto built = kick_view(tab, st.cancels);
    ZARNU_PROPAGATE(built);
    out.view_state = std::move(built->text);
    out.total_rows = loaded_rows;
    if (built->rows) {
      out.view_rows = *built->rows;
    } else {
      const std::string key = count_key(view);
      if (auto known = tab.row_counts.find(key); known != tab.row_counts.end()) {
        out.view_rows = known->second;
      } else {
        // Until the view is counted the last count stands in, but a count from the line index also holds the
        // lines the load could not read, and the rows loaded are nearer.
        out.view_rows = tab.view_rows_loaded ? tab.view_rows : loaded_rows;
        if (tab.counts_started.insert(key).second)
          ZARNU_PROPAGATE(start_count(st, tab, view, key));
      }
    }
  } else {
    for (auto& name : index_headers)
      if (!view.dropped.contains(name)) out.headers.push_back(std::move(name));
    out.view_state = "ready";
    out.view_rows = out.indexed_rows;
    out.total_rows = out.indexed_rows;
  }
  tab.view_rows = out.view_rows;
  tab.view_rows_loaded = loaded;

  if (tab.own_name)
    out.file = *tab.own_name;
  else if (tab.source)
    out.file = file_name(*tab.source).value_or("");
  out.cancellable = st.cancels.running();
  out.progress = st.cancels.progress();
  out.query_mode = loaded;
  out.current = tab.timeline.current;
  out.nodes = tab.timeline.visible();
  for (state::Mark mark : view.marks) {
    mark.col = view::shown_as(mark.col, view);
    out.marks.push_back(std::move(mark));
  }
  for (const auto& [where, tone] : view.paints) {
    replies::PaintOut paint{where.first, std::nullopt, tone};
    if (where.second) paint.col = view::shown_as(*where.second, view);
    out.paints.push_back(std::move(paint));
  }
  // The masks the grid shows: the view's own and every column the organisation's policy locks.
  for (const auto& [col, mode] : redact::masks_in_force(view, redact::locked_by_policy(tab.headers)))
    out.masked.push_back(replies::MaskedOut{col, mode});
  std::stable_sort(out.masked.begin(), out.masked.end(),
                   [](const replies::MaskedOut& a, const replies::MaskedOut& b) { return a.col < b.col; });
  for (const auto& filter : view.filters)
    out.filters.push_back(replies::FilterOut{filter.col, filter.kind, filter.value, view::shown_as(filter.col, view)});
  if (view.sort) out.sort = replies::SortOut{view.sort->col, view.sort->desc, view::shown_as(view.sort->col, view)};

  {
    std::lock_guard lock(tab.export_job->mutex);
    out.export_progress = export_words(tab.export_job->value);
  }
  return out;
}

}  // namespace zarnu::commands
