// Times the copy of a generated CSV into a tab's row store against the engine's own COPY of
// the same file. Every run is a child process of its own, so the peak memory reported is that
// run's alone; the two routes alternate, and the first round (which warms the engine and the
// page cache) is shown but left out of the means.
// Usage: bench_ingest [megabytes=1024] [rounds=3]; ZARNU_MEM sets the budget as for the program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "engine/reader_path.hpp"
#include "support.hpp"

using namespace zarnu;

namespace {

constexpr int COLUMNS = 20;

// Quoted fields with doubled quotes and commas, and now and then a line break inside quotes.
void generate(const std::filesystem::path& path, std::uint64_t bytes) {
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
        row += "\"name " + std::to_string(i * 7 + c) + ", \"\"quoted\"\"\"";
      else if (c == COLUMNS - 1 && i % 10007 == 0)
        row += "\"two\nlines\"";
      else
        row += std::to_string((i * 2654435761u + c) % 1000003);
    }
    row += '\n';
    out << row;
    written += row.size();
  }
}

struct Run {
  double seconds = -1;  // negative when the run failed
  double cpu = 0;
  double peak_mb = 0;
  std::string rows;  // the row count and a hash of every row, to check both routes loaded the same
};

// The row count and the sum of the rows' hashes of a Parquet file.
std::string fingerprint(engine::Connection& con, const std::filesystem::path& parquet) {
  auto rows = con.query("SELECT count(*) || ' rows, hash ' || sum(hash(t)) FROM read_parquet('" +
                        engine::path_text(parquet) + "') t");
  if (!rows || rows->empty() || !rows->cells[0][0]) return "";
  return *rows->cells[0][0];
}

// The tab's load as the program does it: a working database in the session folder and the
// load on a second connection to it.
double ingest_route(const std::filesystem::path& source, int round, std::string& rows_seen) {
  auto con = engine::open_db(bench::env(), *bench::env().session() / ("zarnu-bench-" + std::to_string(round) + ".duckdb"));
  if (!con) return std::fprintf(stderr, "%s\n", con.error().c_str()), -1;
  auto loader = con->share();
  if (!loader) return std::fprintf(stderr, "%s\n", loader.error().c_str()), -1;
  auto start = std::chrono::steady_clock::now();
  auto rows = engine::ingest(*loader, source);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!rows) return std::fprintf(stderr, "%s\n", rows.error().text.c_str()), -1;
  rows_seen = fingerprint(*con, engine::store_path(*con));
  return seconds;
}

double copy_route(const std::filesystem::path& source, const std::filesystem::path& target, std::string& rows_seen) {
  auto con = engine::memory_db(bench::env());
  if (!con) return std::fprintf(stderr, "%s\n", con.error().c_str()), -1;
  // The same thread count as the working database, so that only the route differs.
  if (!con->exec("SET threads=" + std::to_string(engine::standard_threads()) + ";")) return -1;
  auto start = std::chrono::steady_clock::now();
  auto done =
      con->exec("COPY (SELECT * FROM read_csv('" + engine::path_text(source) +
                "', all_varchar=true, ignore_errors=true)) TO '" + engine::path_text(target) + "' (FORMAT parquet);");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), -1;
  rows_seen = fingerprint(*con, target);
  return seconds;
}

// Runs one route in a fresh child process; the engine is never started in this one, so the
// fork is safe.
Run in_child(bool ingest, const std::filesystem::path& root, const std::filesystem::path& source, int round) {
  const bench::ChildRun child = bench::in_child([&](std::string& rows) {
    return ingest ? ingest_route(source, round, rows) : copy_route(source, root / "plain.parquet", rows);
  });
  std::error_code ignored;
  std::filesystem::remove_all(root / "work", ignored);
  std::filesystem::remove(root / "plain.parquet", ignored);
  return Run{child.value, child.cpu, child.peak_mb, child.text};
}

using zarnu::bench::mean;

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-ingest";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  const std::filesystem::path source = root / "data.csv";
  generate(source, mb << 20);
  const double file_mb = static_cast<double>(std::filesystem::file_size(source)) / (1 << 20);
  const char* budget = std::getenv("ZARNU_MEM");
  std::printf("file %.0f MB (%d columns), budget %s, %u threads for both routes, %d measured rounds after a warm-up\n",
              file_mb, COLUMNS, budget && *budget ? budget : "machine default", engine::standard_threads(), rounds);

  std::vector<double> ours, theirs, ratios;
  double our_peak = 0, their_peak = 0;
  for (int round = 0; round <= rounds; ++round) {
    // Alternate which route goes first, so neither always meets the other's leftovers.
    Run ingest_run, copy_run;
    if (round % 2 == 0) {
      ingest_run = in_child(true, root, source, round);
      copy_run = in_child(false, root, source, round);
    } else {
      copy_run = in_child(false, root, source, round);
      ingest_run = in_child(true, root, source, round);
    }
    if (ingest_run.seconds < 0 || copy_run.seconds < 0) return std::puts("a run failed"), 1;
    if (ingest_run.rows.empty() || ingest_run.rows != copy_run.rows)
      return std::printf("the routes loaded different rows: ingest %s, COPY %s\n", ingest_run.rows.c_str(),
                         copy_run.rows.c_str()),
             1;
    std::printf("%s %d: ingest %6.2f s (cpu %5.1f s, peak %5.0f MB)   COPY %6.2f s (cpu %5.1f s, peak %5.0f MB)\n",
                round == 0 ? "warm-up" : "round  ", round, ingest_run.seconds, ingest_run.cpu, ingest_run.peak_mb,
                copy_run.seconds, copy_run.cpu, copy_run.peak_mb);
    if (round == 0) continue;
    ours.push_back(ingest_run.seconds);
    theirs.push_back(copy_run.seconds);
    ratios.push_back(ingest_run.seconds / copy_run.seconds);
    our_peak = std::max(our_peak, ingest_run.peak_mb);
    their_peak = std::max(their_peak, copy_run.peak_mb);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("mean ingest %.2f s, mean COPY %.2f s, ratio of means %.3f, median round ratio %.3f\n", mean(ours),
              mean(theirs), mean(ours) / mean(theirs), ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
  std::printf("peak RSS: ingest %.0f MB, COPY %.0f MB; twice the file %.0f MB; budget %llu MB\n", our_peak, their_peak,
              2 * file_mb, static_cast<unsigned long long>(engine::parse_mem(engine::total_budget())));
  std::filesystem::remove_all(root);
}
