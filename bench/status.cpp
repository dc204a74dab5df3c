// The status poll against the work it reports on, in one run:
//  1. status while a generated CSV loads (the line index walking, the copy running on its own connection) against
//     the same poll of an idle, loaded tab: median and 99th percentile of each poll's time; and the load's length
//     polled every 10 ms against the same load unpolled, the two alternating.
//  2. a sort of a generated row store reaching "ready" through status polled every 50 ms against
//     view::materialize of the same view alone, alternating.
//   cmake --build build-rel --target bench_status && build-rel/bench/bench_status [MB=2048] [ROWS=10000000] [ROUNDS=2]
// ROWS 0 times the load alone.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/threads.hpp"
#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "index/line_index.hpp"
#include "view/paging.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;
using state::Op;

namespace {

constexpr int COLUMNS = 20;
std::filesystem::path g_root;

[[noreturn]] void die(const Failure& why) {
  std::fprintf(stderr, "%s\n", why.text.c_str());
  std::_Exit(1);
}

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void generate_csv(const std::filesystem::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < COLUMNS; ++c) out << (c ? "," : "") << "col" << c;
  out << "\n";
  std::uint64_t written = 0;
  std::string row;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    row.clear();
    for (int c = 0; c < COLUMNS; ++c) {
      if (c) row += ',';
      if (c % 5 == 1)
        row += "\"name " + std::to_string(i * 7 + c) + ", x\"";
      else
        row += std::to_string((i * 2654435761u + c) % 1000003);
    }
    row += '\n';
    out << row;
    written += row.size();
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

using zarnu::bench::mean;

// A tab opened on the source as the open command leaves it: the line index walking, a working database, the copy
// running on a second connection on a thread of its own.
struct Load {
  std::thread thread;
};

Load start_load(commands::AppState& st, const std::filesystem::path& source, int round) {
  commands::Tab& tab = st.tabs.tabs[0];
  tab = st.tabs.fresh();
  tab.source = source;
  auto index = index::start_index(source);
  if (!index) die(index.error());
  tab.line_index = *index;
  auto con = engine::open_db(bench::env(), *bench::env().session() / ("zarnu-bench-" + std::to_string(round) + ".duckdb"));
  if (!con) die(con.error());
  auto loader = con->share();
  if (!loader) die(loader.error());
  tab.conn = std::move(*con);
  tab.load->value.state = commands::Ingest::Running{};
  tab.load_started = Clock::now();
  tab.load_secs = 30;
  std::vector<std::string> headers = (*index)->headers;
  return Load{std::thread([slot = tab.load, loader = std::move(*loader), source, headers]() mutable {
    auto rows = engine::ingest(loader, source);
    if (!rows) die(rows.error().text);
    std::lock_guard lock(slot->mutex);
    slot->value.state = commands::Ingest::Done{headers, *rows};
  })};
}

bool loaded(commands::AppState& st) {
  std::lock_guard lock(st.tabs.tabs[0].load->mutex);
  return std::holds_alternative<commands::Ingest::Done>(st.tabs.tabs[0].load->value.state);
}

double poll_once(commands::AppState& st) {
  auto t = Clock::now();
  auto out = commands::status(st);
  double ms = since(t) * 1000;
  if (!out) die(out.error());
  return ms;
}

void loading_polls(const std::filesystem::path& source, int rounds, std::size_t polls) {
  std::vector<double> unpolled, polled, during, idle;
  for (int round = 0; round < rounds; ++round) {
    // The order alternates; the first round warms the engine and the page cache and is left out of the means.
    for (bool poll : round % 2 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
      commands::AppState st{bench::env()};
      auto t = Clock::now();
      Load load = start_load(st, source, round * 2 + poll);
      if (poll) {
        while (!loaded(st)) {
          double ms = poll_once(st);
          if (during.size() < polls * static_cast<std::size_t>(rounds)) during.push_back(ms);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      load.thread.join();
      if (round > 0 || rounds == 1) (poll ? polled : unpolled).push_back(since(t));
      std::printf("  round %d, load %s: %.2f s\n", round, poll ? "polled every 10 ms" : "unpolled", since(t));
      if (poll && idle.empty()) {
        // The same poll of the loaded tab, now idle: its view and its count settled first.
        poll_once(st);
        while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (std::size_t i = 0; i < polls; ++i) idle.push_back(poll_once(st));
      }
      while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(*bench::env().session(), ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
  std::printf("status while loading: %zu polls, median %.3f ms, p99 %.3f ms, max %.3f ms\n", during.size(),
              percentile(during, 0.5), percentile(during, 0.99), percentile(during, 1.0));
  std::printf("status of an idle tab: %zu polls, median %.3f ms, p99 %.3f ms\n", idle.size(), percentile(idle, 0.5),
              percentile(idle, 0.99));
  std::printf("load polled %.2f s vs unpolled %.2f s: %.3fx\n", mean(polled), mean(unpolled),
              mean(polled) / mean(unpolled));
}

void generate_store(engine::Connection& con, const std::filesystem::path& store, std::uint64_t rows) {
  std::string items = "i::BIGINT AS __rid, 'name ' || (hash(i) % 1000003)::VARCHAR AS c0";
  for (int c = 1; c < COLUMNS; ++c)
    items += ", 'v' || ((i * " + std::to_string(c * 13 + 1) + ") % 100000)::VARCHAR AS c" + std::to_string(c);
  if (auto ok = con.exec("COPY (SELECT " + items + " FROM range(" + std::to_string(rows) + ") r(i)) TO '" +
                         store.string() + "' (FORMAT parquet, ROW_GROUP_SIZE 100000)");
      !ok)
    die(ok.error());
}

void sort_to_ready(std::uint64_t rows, int rounds) {
  const std::filesystem::path store = g_root / "rows.parquet";
  auto con = engine::open_db(bench::env(), *bench::env().session() / "zarnu-bench-sort.duckdb");
  if (!con) die(con.error());
  generate_store(*con, store, rows);
  if (auto ok = con->exec("CREATE OR REPLACE VIEW data AS SELECT * FROM read_parquet('" + store.string() + "')"); !ok)
    die(ok.error());
  std::vector<std::string> cols;
  for (int c = 0; c < COLUMNS; ++c) cols.push_back("c" + std::to_string(c));

  commands::AppState st{bench::env()};
  commands::Tab& tab = st.tabs.tabs[0];
  tab.conn = std::move(*con);
  tab.headers = cols;
  tab.load->value.state = commands::Ingest::Done{cols, rows};
  poll_once(st);
  while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Each view is built both ways in every round, in alternating order; the tab starts each build with nothing
  // built, so that the two routes build the same view from the same start.
  const std::vector<Op> sorts = {Op::Sort{"c1", false}, Op::Sort{"c0", true}};
  std::vector<double> alone, through;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t v = 0; v < sorts.size(); ++v) {
      state::View view;
      state::replay(view, sorts[v]);
      auto by_itself = [&] {
        auto second = tab.conn->share();
        if (!second) die(second.error());
        auto t = Clock::now();
        auto built = view::materialize(*second, cols, view, "__bench_alone");
        double secs = since(t);
        if (!built) die(built.error().text);
        (void)second->exec("DROP VIEW IF EXISTS __bench_alone; DROP TABLE IF EXISTS __bench_alone_idx;");
        return secs;
      };
      auto by_status = [&] {
        {
          std::lock_guard lock(st.mutex);
          tab.timeline = state::Timeline();
          tab.timeline.apply(sorts[v]);
          tab.mat->value = commands::ViewBuild{};
        }
        auto t = Clock::now();
        std::string table;
        for (;;) {
          auto out = commands::status(st);
          if (!out) die(out.error());
          if (out->view_state == "ready") break;
          if (out->view_state.starts_with("failed")) die(out->view_state);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        double secs = since(t);
        while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
          std::lock_guard lock(st.mutex);
          table = std::get<commands::ViewBuild::Ready>(tab.mat->value.state).table;
        }
        (void)tab.conn->exec("DROP VIEW IF EXISTS " + table + "; DROP TABLE IF EXISTS " + table + "_idx;");
        return secs;
      };
      double a = 0, b = 0;
      if ((round + v) % 2) {
        b = by_status();
        a = by_itself();
      } else {
        a = by_itself();
        b = by_status();
      }
      std::printf("  round %d, %s: materialize alone %.2f s, through status %.2f s\n", round,
                  v ? "sort c0 descending" : "sort c1 ascending", a, b);
      if (round > 0) {  // the first round warms the engine and the page cache
        alone.push_back(a);
        through.push_back(b);
      }
    }
  }
  std::printf("sort of %llu rows x %d columns to ready: %.2f s through status vs %.2f s alone: %.3fx\n",
              static_cast<unsigned long long>(rows), COLUMNS, mean(through), mean(alone), mean(through) / mean(alone));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mb = argc > 1 ? std::stoull(argv[1]) : 2048;
  const std::uint64_t rows = argc > 2 ? std::stoull(argv[2]) : 10'000'000;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 2;
  std::string pattern = (std::filesystem::temp_directory_path() / "zarnu-bench-status-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("no scratch folder");
  g_root = pattern;
  setenv("ZARNU_WORK_DIR", (g_root / "work").c_str(), 1);

  const auto source = g_root / "source.csv";
  std::printf("generating a %llu MB CSV...\n", static_cast<unsigned long long>(mb));
  generate_csv(source, mb << 20);
  loading_polls(source, rounds, 1000);
  std::filesystem::remove(source);
  if (rows > 0) sort_to_ready(rows, rounds + 1);
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}
