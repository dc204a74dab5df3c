// Times opening a file as the open command does it against opening its working database alone, and a whole load
// through the open command against the engine's copy alone, on generated CSV files. The routes alternate in one
// process; the first open of the run (which starts the engine) is shown apart and left out of the means.
// Usage: bench_open_file [open-megabytes=2048] [load-megabytes=1024] [rounds=8]
// With "after" first it times instead, each run a fresh child with its peak memory, a whole open of a narrow file
// until every check after the load is over, against the engine's own statements over the same file with the same
// threads (an in-memory CREATE TABLE AS, and the same into a database file with its checkpoint), and then each
// piece of the work after the load alone: bench_open_file after [rows=10000000] [rounds=2]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "engine/anomalies.hpp"
#include "engine/column_checks.hpp"
#include "engine/column_kinds.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/reader_path.hpp"
#include "engine/row_table.hpp"
#include "engine/memory.hpp"
#include "engine/room.hpp"
#include "engine/source.hpp"
#include "files/local_path.hpp"
#include "index/line_index.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;



using zarnu::bench::settle;

// Stops the tab's load and waits until its thread has ended, so the next measurement runs alone.
void stop_load(commands::AppState& st) {
  while (commands::background_work() != 0) {
    st.cancels.cancel("read");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool done(const commands::Shared<commands::Ingest>& load, bool& failed) {
  std::lock_guard lock(load->mutex);
  failed = std::holds_alternative<commands::Ingest::Failed>(load->value.state);
  return std::holds_alternative<commands::Ingest::Done>(load->value.state);
}

using zarnu::bench::mean;

using zarnu::bench::median;

// Eight columns of whole numbers, names, amounts, dates, codes, cities, quantities and notes, as a user's export.
void generate_narrow(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,amount,day,code,city,qty,note\n";
  for (std::uint64_t i = 0; i < rows; ++i)
    out << i << ",name " << (i * 7919) % 100003 << ',' << (i * 2654435761u) % 100003 << ".25,2024-0" << 1 + i % 9
        << "-1" << i % 10 << ",C" << i % 31 << ",city" << i % 997 << ',' << i % 1000 << ",note " << (i * 31) % 65537
        << '\n';
}

// The engine's own statement over the file, with the working database's thread count, on a plain engine.
double plain_statement(const std::string& sql) {
  auto con = engine::memory_db(bench::env());
  if (!con || !con->exec("SET threads=" + std::to_string(engine::standard_threads()) + ";")) return -1;
  const auto start = Clock::now();
  if (auto done = con->exec(sql); !done) return std::fprintf(stderr, "%s\n", done.error().c_str()), -1;
  return ms_since(start) / 1000;
}

// The whole open as the program does it: open_file until the load is done, then until all work after it is over.
double whole_open(const std::filesystem::path& file, std::string& text) {
  commands::AppState st{bench::env()};
  const auto start = Clock::now();
  auto opened = commands::start_open(file.string(), st);
  if (!opened) return std::fprintf(stderr, "%s\n", opened.error().text.c_str()), -1;
  commands::Shared<commands::Ingest> load;
  {
    std::lock_guard lock(st.mutex);
    load = st.tabs.cur().load;
  }
  bool failed = false;
  while (!done(load, failed) && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (failed) return -1;
  const double loaded = ms_since(start) / 1000;
  settle();
  text = std::to_string(loaded);
  return ms_since(start) / 1000;
}

// Each piece of the work after a load alone, on a row store loaded for the purpose: seconds of the kinds and the
// stray counts apart, of the two in the one pass the load's scan makes, and of the copy into a table, as text.
double after_pieces(const std::filesystem::path& file, std::string& text) {
  auto con = engine::open_db(bench::env(), *bench::env().session() / "zarnu-pieces.duckdb");
  if (!con) return -1;
  if (!engine::ingest(*con, file)) return -1;
  auto cols = engine::table_columns(*con);
  if (!cols) return -1;
  auto t = Clock::now();
  if (!engine::column_kinds(*con, *cols)) return -1;
  const double kinds = ms_since(t) / 1000;
  t = Clock::now();
  if (!engine::anomaly_counts_in(*con, *cols, "data")) return -1;
  const double strays = ms_since(t) / 1000;
  t = Clock::now();
  if (!engine::column_checks_in(*con, *cols, *cols, "data")) return -1;
  const double together = ms_since(t) / 1000;
  t = Clock::now();
  if (!engine::keep_rows_table(*con)) return -1;
  const double copy = ms_since(t) / 1000;
  char line[192];
  std::snprintf(line, sizeof line,
                "kinds %.2f s, stray counts %.2f s, the two in the load's one pass %.2f s, copy into a table %.2f s",
                kinds, strays, together, copy);
  text = line;
  return together + copy;
}

int after_runs(std::uint64_t rows, int rounds, const std::filesystem::path& root) {
  const std::filesystem::path file = root / "narrow.csv";
  generate_narrow(file, rows);
  const std::string csv = engine::path_text(file);
  const std::string db = engine::path_text(root / "plain.duckdb");
  std::printf("after the load: %llu rows x 8 columns, %.0f MB, %u threads for every route, %d rounds\n",
              static_cast<unsigned long long>(rows), static_cast<double>(std::filesystem::file_size(file)) / (1 << 20),
              engine::standard_threads(), rounds);
  auto clean = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(root / "work", ignored);
    std::filesystem::remove(root / "plain.duckdb", ignored);
    std::filesystem::remove(root / "plain.duckdb.wal", ignored);
  };
  std::vector<double> ours, memory, persistent, our_peak, memory_peak, persistent_peak;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int route = (round + turn) % 3;
      bench::ChildRun run;
      if (route == 0) {
        run = bench::in_child([&](std::string& text) { return whole_open(file, text); });
        if (run.value < 0) return std::puts("the open failed"), 1;
        std::printf("  ours: loaded %.2f s, every check done %.2f s (cpu %.1f s, peak %.0f MB)\n",
                    std::atof(run.text.c_str()), run.value, run.cpu, run.peak_mb);
        ours.push_back(run.value), our_peak.push_back(run.peak_mb);
      } else if (route == 1) {
        run = bench::in_child(
            [&](std::string&) { return plain_statement("CREATE TABLE t AS SELECT * FROM read_csv('" + csv + "');"); });
        if (run.value < 0) return std::puts("the statement failed"), 1;
        std::printf("  in-memory CREATE TABLE AS: %.2f s (cpu %.1f s, peak %.0f MB)\n", run.value, run.cpu, run.peak_mb);
        memory.push_back(run.value), memory_peak.push_back(run.peak_mb);
      } else {
        run = bench::in_child([&](std::string&) {
          return plain_statement("ATTACH '" + db + "' AS p; CREATE TABLE p.t AS SELECT * FROM read_csv('" + csv +
                                 "'); CHECKPOINT p;");
        });
        if (run.value < 0) return std::puts("the statement failed"), 1;
        std::printf("  persistent CREATE TABLE AS with its checkpoint: %.2f s (cpu %.1f s, peak %.0f MB)\n", run.value,
                    run.cpu, run.peak_mb);
        persistent.push_back(run.value), persistent_peak.push_back(run.peak_mb);
      }
      clean();
    }
  }
  std::printf(
      "open until every check is done: median %.2f s; in-memory CREATE TABLE AS %.2f s (ratio %.2f, target 2); "
      "persistent %.2f s (ratio %.2f)\n",
      median(ours), median(memory), median(ours) / median(memory), median(persistent),
      median(ours) / median(persistent));
  std::printf("peak memory: ours %.0f MB, in-memory %.0f MB (ratio %.2f, target 1.5), persistent %.0f MB (ratio %.2f)\n",
              median(our_peak), median(memory_peak), median(our_peak) / median(memory_peak), median(persistent_peak),
              median(our_peak) / median(persistent_peak));
  const bench::ChildRun pieces = bench::in_child([&](std::string& text) { return after_pieces(file, text); });
  std::printf("the work after the load, each piece alone: %s\n", pieces.value < 0 ? "failed" : pieces.text.c_str());
  clean();
  std::filesystem::remove(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 1 && std::string(argv[1]) == "after") {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-after";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
    const int failed = after_runs(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000'000,
                                  argc > 3 ? std::atoi(argv[3]) : 2, root);
    std::filesystem::remove_all(root);
    return failed;
  }
  const std::uint64_t open_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const std::uint64_t load_mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 8;
  const int load_rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-open";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);

  int n = 0;  // numbers the databases opened alone
  const std::filesystem::path big = root / "open.csv";
  if (open_mb > 0) {
    bench::generate_csv(big, open_mb << 20);
    std::printf("open: file %.0f MB, %d rounds after the first open\n",
                static_cast<double>(std::filesystem::file_size(big)) / (1 << 20), rounds);
    std::vector<double> opens, dbs;
    int n = 0;
    for (int round = 0; round <= rounds; ++round) {
      // Alternate which goes first.
      for (int turn = 0; turn < 2; ++turn) {
        const bool command = (round + turn) % 2 == 0;
        if (command) {
          commands::AppState st{bench::env()};
          auto start = Clock::now();
          auto opened = commands::start_open(big.string(), st);
          double ms = ms_since(start);
          if (!opened) return std::printf("open failed: %s\n", opened.error().text.c_str()), 1;
          stop_load(st);
          if (round == 0)
            std::printf("first %s: open_file %.2f ms\n", turn == 0 ? "open of the run" : "open_file", ms);
          else
            opens.push_back(ms);
        } else {
          auto start = Clock::now();
          auto con = engine::open_db(bench::env(), *bench::env().session() / ("zarnu-alone-" + std::to_string(n++) + ".duckdb"));
          double ms = ms_since(start);
          if (!con) return std::printf("open_db failed: %s\n", con.error().c_str()), 1;
          if (round == 0)
            std::printf("first %s: open_db %.2f ms\n", turn == 0 ? "open of the run" : "open_db", ms);
          else
            dbs.push_back(ms);
        }
      }
    }
    // Where the difference goes: each step of the open alone, on a database opened for the purpose.
    {
      auto con = engine::open_db(bench::env(), *bench::env().session() / "zarnu-steps.duckdb");
      if (!con) return 1;
      double path_ms = 0, source_ms = 0, room_ms = 0, index_ms = 0, share_ms = 0, memory_ms = 0;
      for (int round = 0; round < rounds; ++round) {
        auto t = Clock::now();
        (void)files::local_path(big);
        path_ms += ms_since(t);
        t = Clock::now();
        const engine::Source source = engine::resolve_source(big);
        source_ms += ms_since(t);
        t = Clock::now();
        (void)engine::room_for(bench::env(), source);
        room_ms += ms_since(t);
        t = Clock::now();
        { auto index = index::start_index(big, source.delimiter()); }
        index_ms += ms_since(t);
        t = Clock::now();
        { auto second = con->share(); }
        share_ms += ms_since(t);
        t = Clock::now();
        (void)engine::set_memory(*con, engine::total_budget());
        memory_ms += ms_since(t);
      }
      const double r = rounds > 0 ? rounds : 1;
      std::printf(
          "steps, mean ms: local path %.2f, the source's head %.2f, free space %.2f, line index start %.2f, one "
          "more connection %.2f (the open makes two), memory limit %.2f\n",
          path_ms / r, source_ms / r, room_ms / r, index_ms / r, share_ms / r, memory_ms / r);
    }
    std::printf(
        "open_file mean %.2f ms (median %.2f), open_db alone mean %.2f ms (median %.2f), difference of means "
        "%.2f ms (target: at most 3 ms)\n",
        mean(opens), median(opens), mean(dbs), median(dbs), mean(opens) - mean(dbs));
    std::filesystem::remove(big);
  }

  const std::filesystem::path file = root / "load.csv";
  bench::generate_csv(file, load_mb << 20);
  std::printf("load: file %.0f MB, %d rounds after a warm-up\n",
              static_cast<double>(std::filesystem::file_size(file)) / (1 << 20), load_rounds);
  std::vector<double> loads, ingests;
  std::vector<double> ratios;
  for (int round = 0; round <= load_rounds; ++round) {
    double load_s = 0, ingest_s = 0;
    for (int turn = 0; turn < 2; ++turn) {
      // The last run's row store is written back first, so that its flush does not land in this one.
      ::sync();
      if ((round + turn) % 2 == 0) {
        commands::AppState st{bench::env()};
        auto start = Clock::now();
        auto opened = commands::start_open(file.string(), st);
        if (!opened) return std::printf("open failed: %s\n", opened.error().text.c_str()), 1;
        commands::Shared<commands::Ingest> load;
        {
          std::lock_guard lock(st.mutex);
          load = st.tabs.cur().load;
        }
        // Polled as the interface's status does, only more often.
        bool failed = false;
        while (!done(load, failed) && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (failed) return std::puts("the load failed"), 1;
        load_s = ms_since(start) / 1000;
        settle();  // the scan that follows the load
      } else {
        auto con = engine::open_db(bench::env(), *bench::env().session() / ("zarnu-ingest-" + std::to_string(n++) + ".duckdb"));
        if (!con) return std::printf("open_db failed: %s\n", con.error().c_str()), 1;
        auto loader = con->share();
        if (!loader) return 1;
        auto start = Clock::now();
        auto rows = engine::ingest(*loader, file);
        ingest_s = ms_since(start) / 1000;
        if (!rows) return std::printf("ingest failed: %s\n", rows.error().text.c_str()), 1;
      }
    }
    std::printf("%s %d: open_file to done %.2f s, ingest alone %.2f s, ratio %.3f\n", round ? "round  " : "warm-up",
                round, load_s, ingest_s, load_s / ingest_s);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(*bench::env().session(), ignored))
      if (entry.path().filename().string().starts_with("zarnu-")) std::filesystem::remove_all(entry.path(), ignored);
    if (round == 0) continue;
    loads.push_back(load_s);
    ingests.push_back(ingest_s);
    ratios.push_back(load_s / ingest_s);
  }
  std::printf(
      "open_file to done mean %.2f s, ingest alone mean %.2f s, ratio of means %.3f, median round ratio %.3f "
      "(target: at most 1.05)\n",
      mean(loads), mean(ingests), mean(loads) / mean(ingests), median(ratios));
  std::filesystem::remove_all(root);
}
