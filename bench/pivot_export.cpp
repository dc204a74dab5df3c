// Speed and memory of `export_pivot` over a generated row store read through `data`: a 600,000-value by
// 1,000-value pair counted (each code on about 17 rows of scattered values), cut to 100,000 x 1,000. The engine part (the sparse pivot) beside the same cut
// grouping-sets statement written by hand and read through on a connection of its own; then the whole export to
// CSV, JSON and XLSX (the personal-data guard off, and once on for CSV). Every measurement runs in a child of
// its own, the first round left out as warm-up; medians shown, with the file's size and how far the child's
// peak resident memory rose above its size before the call.
//   cmake --build build-release --target bench_pivot_export && build-release/bench/bench_pivot_export
//   [ROWS=10000000] [ROUNDS=3]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/view.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "pivot/pivot.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms_since;

namespace {

const std::vector<std::string> HEADERS = {"amount", "code", "qty", "city"};

void make_store(const fs::path& db_path, long rows) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) die(con.error());
  if (!con->exec("CREATE TABLE t AS SELECT i::BIGINT AS __rid, '$' || ((i * 7919) % 1000003)::VARCHAR || '.50' AS "
                 "amount, 'code ' || ((i * 104729) % 600000) AS code, (hash(i) % 1000)::VARCHAR AS qty, "
                 "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][i % 5 + 1] AS city FROM range(" +
                 std::to_string(rows) + ") r(i); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;"))
    die("making the row store");
}

double status_mb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::atof(line.c_str() + std::string(key).size()) / 1024.0;
  return 0;
}

// The rise of the peak resident size over the size before, in the child's note.
std::string risen(double before, const std::string& more) {
  return "peak +" + std::to_string(static_cast<int>(status_mb("VmHWM:") - before)) + " MB" + more;
}

double engine_part(const fs::path& db, long rows, std::string& text) {
  auto st = bench::analysed_state(db, HEADERS, rows, std::nullopt);
  std::string relation;
  {
    std::lock_guard lock(st->mutex);
    auto rel = commands::view_relation(st->tabs.cur());
    if (!rel) die(rel.error().text);
    relation = rel->sql;
  }
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const double before = status_mb("VmRSS:");
  const auto t = Clock::now();
  auto p = pivot::sparse_pivot(*con, relation, "code", "qty", std::nullopt, "count", 100'000, 1'000, 20'000'000);
  const double ms = ms_since(t);
  if (!p) die(p.error().text);
  text = risen(before, ", " + std::to_string(p->cells.size()) + " cells kept");
  return ms;
}

// The cut grouping-sets statement as one would write it, its answer read through and dropped.
double by_hand(const fs::path& db, long rows, std::string& text) {
  auto st = bench::analysed_state(db, HEADERS, rows, std::nullopt);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const std::string sql =
      "WITH g AS MATERIALIZED (SELECT r, k, GROUPING(r) AS gr, GROUPING(k) AS gk, count(*) AS n FROM "
      "(SELECT coalesce(code, '') AS r, coalesce(qty, '') AS k FROM data) s "
      "GROUP BY GROUPING SETS ((r, k), (r), (k), ())), "
      "tr AS (SELECT r FROM g WHERE gr = 0 AND gk = 1 ORDER BY n DESC, r LIMIT 100001), "
      "tk AS (SELECT k FROM g WHERE gr = 1 AND gk = 0 ORDER BY n DESC, k LIMIT 1001) "
      "SELECT * FROM g WHERE (gr = 1 OR r IN (SELECT r FROM tr)) AND (gk = 1 OR k IN (SELECT k FROM tk))";
  const double before = status_mb("VmRSS:");
  const auto t = Clock::now();
  auto stream = con->stream(sql);
  if (!stream) die(stream.error().text);
  std::uint64_t got = 0;
  for (;;) {
    auto n = stream->next();
    if (!n) die(n.error().text);
    if (*n == 0) break;
    got += *n;
  }
  const double ms = ms_since(t);
  text = risen(before, ", " + std::to_string(got) + " rows");
  return ms;
}

double whole(const fs::path& db, long rows, const fs::path& dest, bool guarded, std::string& text) {
  auto st = bench::analysed_state(db, HEADERS, rows, std::nullopt);
  const double before = status_mb("VmRSS:");
  const auto t = Clock::now();
  auto done = commands::export_pivot(dest.string(), "code", "qty", std::nullopt, "count", !guarded, *st);
  const double ms = ms_since(t);
  if (!done) die(done.error().text);
  text = risen(before, ", " + std::to_string(fs::file_size(dest) / (1024 * 1024)) + " MB file");
  return ms;
}

struct Figures {
  double ms = 0;
  std::string text;
};

Figures rounds_of(int rounds, const std::function<double(std::string&)>& body) {
  std::vector<double> times;
  std::string text;
  for (int r = 0; r <= rounds; ++r) {
    auto x = bench::in_child(body);
    if (x.value < 0) die("a child failed");
    if (r > 0) times.push_back(x.value);
    text = x.text;
  }
  return {median(times), text};
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-pivot-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path db = dir / "store.db";
  if (bench::in_child([&](std::string&) {
        make_store(db, rows);
        return 0.0;
      }).value < 0)
    die("the row store");
  std::printf("rows %ld, code (600,000 values) x qty (1,000 values) counted, cut to 100,000 x 1,000, %d rounds\n",
              rows, rounds);
  // Alternating, so that both sides see the same machine.
  auto pair = bench::alternate(
      rounds, [&](std::string& text) { return engine_part(db, rows, text); },
      [&](std::string& text) { return by_hand(db, rows, text); });
  bench::report("engine part: sparse pivot", pair);
  std::printf("  by hand: %s\n", pair.hand_text.c_str());
  const double hand = median(pair.hand);
  for (const char* name : {"p.csv", "p.json", "p.xlsx"}) {
    const fs::path dest = dir / name;
    auto f = rounds_of(rounds, [&](std::string& text) { return whole(db, rows, dest, false, text); });
    std::printf("whole export to %-7s %8.0f ms  %.2f x the statement by hand  %s\n", name, f.ms, f.ms / hand,
                f.text.c_str());
    std::fflush(stdout);
  }
  auto g = rounds_of(rounds, [&](std::string& text) { return whole(db, rows, dir / "g.csv", true, text); });
  std::printf("whole export to CSV with the personal-data guard %8.0f ms  %s\n", g.ms, g.text.c_str());
  fs::remove_all(dir);
}
