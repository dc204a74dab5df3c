// Speed of the pivot commands over a generated row store read through `data`: `pivot` of a 5-value by
// 1,000-value pair with a sum, and of a 600,000-value by 1,000-value pair counted, each beside the same
// grouping-sets statement written by hand (ranked and cut in SQL) on a connection of its own; for a view that
// needs no building and for a sorted, built one. Then `pivot_suggest` beside its count and sampled estimate by
// hand, and its repeated call answered from the tab. For reference, the engine's own PIVOT statement of each
// pair, and pandas' pivot_table with margins of the first pair when python3 has pandas. Every measurement runs
// in a child of its own, the routes alternating, the first round left out as warm-up; medians shown, with each
// child's peak memory and how far its resident memory grew over the call.
//   cmake --build build-release --target bench_pivot && build-release/bench/bench_pivot [ROWS=10000000] [ROUNDS=3]
//   [VIEWS=both|plain|sorted|refs]; the references run unless VIEWS is sorted.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/state.hpp"
#include "commands/view.hpp"
#include "engine/agg.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "engine/money.hpp"
#include "analysis.hpp"
#include "support.hpp"
#include "view/distinct.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms_since;

namespace {

std::vector<std::string> headers() { return bench::twenty_headers(); }

void make_store(const fs::path& db_path, long rows) { bench::make_twenty(db_path, rows); }

struct Case {
  const char* what;
  std::string rows, cols;
  std::optional<std::string> measure;
  std::string agg;
};

// A loaded tab over the stored rows, sorted (and built) when asked, its column kinds decided.
std::unique_ptr<commands::AppState> state_over(const fs::path& db_path, long rows, bool sorted) {
  auto st = bench::analysed_state(db_path, headers(), rows,
                                  sorted ? std::optional<std::string>("qty") : std::nullopt);
  bench::settle();
  return st;
}

std::string relation_of(commands::AppState& st) {
  std::lock_guard lock(st.mutex);
  auto rel = commands::view_relation(st.tabs.cur());
  if (!rel) die(rel.error().text);
  return rel->sql;
}

// Resident megabytes of this process now.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string grown(double before) {
  return "resident +" + std::to_string(static_cast<int>(resident_mb() - before)) + " MB";
}

double ours(const fs::path& db, long rows, bool sorted, const Case& c, std::string& text) {
  auto st = state_over(db, rows, sorted);
  const double before = resident_mb();
  const auto t = Clock::now();
  auto got = commands::pivot(c.rows, c.cols, c.measure, c.agg, std::nullopt, *st);
  const double ms = ms_since(t);
  if (!got) die(got.error().text);
  text = grown(before) + ", " + std::to_string(got->rows.size()) + " x " + std::to_string(got->cols.size());
  return ms;
}

// The grouping-sets statement over the two labels and the measure, ranked and cut in SQL, as one would write it.
double by_hand(const fs::path& db, long rows, bool sorted, const Case& c, std::string& text) {
  auto st = state_over(db, rows, sorted);
  const std::string relation = relation_of(*st);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const std::string value =
      c.measure ? engine::agg_expr(c.agg, std::optional<std::string>("m")) : std::string("count(*)");
  const std::string sql =
      "WITH g AS MATERIALIZED (SELECT r, k, GROUPING(r) AS gr, GROUPING(k) AS gk, " + value +
      " AS v, count(*) AS n FROM (SELECT coalesce(" + engine::quote_ident(c.rows) + ", '') AS r, coalesce(" +
      engine::quote_ident(c.cols) + ", '') AS k" + (c.measure ? ", " + engine::quote_ident(*c.measure) + " AS m" : "") +
      " FROM " + relation + ") s GROUP BY GROUPING SETS ((r, k), (r), (k), ())), "
      "tr AS (SELECT r FROM g WHERE gr = 0 AND gk = 1 ORDER BY n DESC, r LIMIT 201), "
      "tk AS (SELECT k FROM g WHERE gr = 1 AND gk = 0 ORDER BY n DESC, k LIMIT 41) "
      "SELECT * FROM g WHERE (gr = 1 OR r IN (SELECT r FROM tr)) AND (gk = 1 OR k IN (SELECT k FROM tk))";
  const double before = resident_mb();
  const auto t = Clock::now();
  auto got = con->query(sql);
  const double ms = ms_since(t);
  if (!got) die(got.error());
  text = grown(before) + ", " + std::to_string(got->size()) + " rows";
  return ms;
}

// For reference: the totals of one grouping pass over the labels alone, ranked, and the cells of the kept labels
// only from a second scan, so that no hash table of every pair is built.
double two_scans(const fs::path& db, const Case& c, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const std::string value =
      c.measure ? engine::agg_expr(c.agg, std::optional<std::string>("m")) : std::string("count(*)");
  const std::string sql =
      "WITH t AS NOT MATERIALIZED (SELECT coalesce(" + engine::quote_ident(c.rows) + ", '') AS r, coalesce(" +
      engine::quote_ident(c.cols) + ", '') AS k" + (c.measure ? ", " + engine::quote_ident(*c.measure) + " AS m" : "") +
      " FROM data), "
      "g AS MATERIALIZED (SELECT r, k, GROUPING(r) AS gr, GROUPING(k) AS gk, " + value +
      " AS v, count(*) AS n FROM t GROUP BY GROUPING SETS ((r), (k), ())), "
      "tr AS (SELECT r FROM g WHERE gr = 0 AND gk = 1 ORDER BY n DESC, r LIMIT 201), "
      "tk AS (SELECT k FROM g WHERE gr = 1 AND gk = 0 ORDER BY n DESC, k LIMIT 41) "
      "SELECT * FROM g WHERE (gr = 1 OR r IN (SELECT r FROM tr)) AND (gk = 1 OR k IN (SELECT k FROM tk)) "
      "UNION ALL SELECT r, k, 0, 0, " + value + ", count(*) FROM t WHERE r IN (SELECT r FROM tr) AND k IN "
      "(SELECT k FROM tk) GROUP BY r, k";
  const double before = resident_mb();
  const auto t = Clock::now();
  auto got = con->query(sql);
  const double ms = ms_since(t);
  if (!got) die(got.error());
  text = grown(before) + ", " + std::to_string(got->size()) + " rows";
  return ms;
}

double engine_pivot(const fs::path& db, const Case& c, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const std::string value = c.measure ? engine::agg_expr(c.agg, std::optional<std::string>("m")) : "count(*)";
  const std::string sql = "PIVOT (SELECT coalesce(" + engine::quote_ident(c.rows) + ", '') AS r, coalesce(" +
                          engine::quote_ident(c.cols) + ", '') AS k" +
                          (c.measure ? ", " + engine::quote_ident(*c.measure) + " AS m" : "") +
                          " FROM data) ON k USING " + value + " GROUP BY r";
  const auto t = Clock::now();
  auto got = con->query(sql);
  const double ms = ms_since(t);
  // A reference that cannot answer is reported, not fatal.
  if (!got) {
    text = "failed: " + got.error().substr(0, 100);
    return -1;
  }
  text = std::to_string(got->size()) + " rows";
  return ms;
}

double suggest_ours(const fs::path& db, long rows, bool sorted, std::string& text) {
  auto st = state_over(db, rows, sorted);
  if (!commands::kinds_ready(*st)) die("kinds");
  const auto t = Clock::now();
  auto got = commands::pivot_suggest(*st);
  const double ms = ms_since(t);
  if (!got) die(got.error().text);
  const auto again = Clock::now();
  auto cached = commands::pivot_suggest(*st);
  const double repeat_us = ms_since(again) * 1000;
  if (!cached || *cached != *got) die("the repeated suggestion");
  text = "repeated call " + std::to_string(static_cast<int>(repeat_us)) + " us; rows " + got->row_col.value_or("-") +
         ", cols " + got->col_col.value_or("-") + ", measure " + got->measure.value_or("-");
  return ms;
}

double suggest_hand(const fs::path& db, long rows, bool sorted, std::string&) {
  auto st = state_over(db, rows, sorted);
  // The column kinds read every row, as they do before the command's own timing.
  if (!commands::kinds_ready(*st)) die("kinds");
  const std::string relation = relation_of(*st);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const auto cols = headers();
  std::string items;
  for (const auto& c : cols) items += (items.empty() ? "" : ", ") + ("approx_count_distinct(" + engine::quote_ident(c) + ")");
  const auto t = Clock::now();
  if (!con->query("SELECT count(*) FROM " + relation) ||
      !con->query("SELECT " + items + " FROM " + view::distinct_sample_sql(relation, cols)))
    die("the estimate by hand");
  return ms_since(t);
}

// pandas' pivot_table with margins over a CSV of the pair's columns, timed inside python (reading apart).
void pandas_reference(const fs::path& dir, const fs::path& db, const Case& c) {
  // Debian's python3-pandas belongs to the system interpreter.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import pandas' >/dev/null 2>&1").c_str()) != 0) {
    std::printf("pandas reference: not run (python3 has no pandas)\n");
    return;
  }
  const fs::path csv = dir / "pair.csv";
  {
    auto con = engine::open_db(bench::env(), db);
    if (!con) die(con.error());
    if (!con->exec("COPY (SELECT " + engine::quote_ident(c.rows) + " AS r, " + engine::quote_ident(c.cols) +
                   " AS k, " + engine::money_expr(c.measure.value_or(c.rows)) + " AS m FROM data) TO " +
                   engine::quote_literal(csv.string()) + " (HEADER)"))
      die("writing the CSV for pandas");
  }
  const fs::path script = dir / "pivot.py";
  std::ofstream(script) << "import sys, time\nimport pandas as pd\n"
                           "t = time.time()\ndf = pd.read_csv(sys.argv[1], dtype={'r': str, 'k': str})\n"
                           "read = time.time() - t\nt = time.time()\n"
                           "p = pd.pivot_table(df, index='r', columns='k', values='m', aggfunc='sum', margins=True)\n"
                           "print('pandas pivot_table (margins) %.0f ms, reading the CSV %.0f ms, %d x %d' % "
                           "((time.time() - t) * 1000, read * 1000, p.shape[0], p.shape[1]))\n";
  std::fflush(stdout);
  if (std::system((python + " " + script.string() + " " + csv.string()).c_str()) != 0)
    std::printf("pandas reference: failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string views = argc > 3 ? argv[3] : "both";
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-pivot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path db = dir / "store.db";
  {
    auto made = bench::in_child([&](std::string&) {
      make_store(db, rows);
      return 0.0;
    });
    if (made.value < 0) die("the row store");
  }
  std::printf("rows %ld, 20 columns, %d rounds after a warm-up\n", rows, rounds);
  const std::vector<Case> cases = {{"city x qty, sum of amount", "city", "qty", "amount", "sum"},
                                   {"name x qty, counted", "name", "qty", std::nullopt, "count"}};
  for (bool sorted : {false, true}) {
    if (views == "refs" || (views != "both" && (views == "sorted") != sorted)) continue;
    for (const Case& c : cases) {
      auto p = bench::alternate(
          rounds, [&](std::string& text) { return ours(db, rows, sorted, c, text); },
          [&](std::string& text) { return by_hand(db, rows, sorted, c, text); });
      bench::report_peaks(std::string(sorted ? "sorted: " : "plain: ") + c.what, p);
    }
    auto p = bench::alternate(
        rounds, [&](std::string& text) { return suggest_ours(db, rows, sorted, text); },
        [&](std::string& text) { return suggest_hand(db, rows, sorted, text); });
    bench::report_peaks(std::string(sorted ? "sorted: " : "plain: ") + "pivot_suggest", p);
  }
  if (views == "sorted") {
    fs::remove_all(dir);
    return 0;
  }
  for (const Case& c : cases) {
    std::vector<double> times;
    std::string text;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return engine_pivot(db, c, t); });
      text = x.text.empty() ? "the child ended without an answer" : x.text;
      if (x.value < 0) break;
      if (r > 0) times.push_back(x.value);
    }
    if (times.empty()) {
      std::printf("engine PIVOT of %-26s %s\n", c.what, text.c_str());
      continue;
    }
    std::printf("engine PIVOT of %-26s %8.0f ms  (%s)\n", c.what, median(times), text.c_str());
  }
  {
    std::vector<double> times, peaks;
    std::string text;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return two_scans(db, cases[1], t); });
      if (x.value < 0) die("two scans");
      if (r > 0) {
        times.push_back(x.value);
        peaks.push_back(x.peak_mb);
      }
      text = x.text;
    }
    std::printf("two scans, pairs of kept labels only, %-10s %8.0f ms  peak %5.0f MB (%s)\n", "name x qty",
                median(times), median(peaks), text.c_str());
  }
  pandas_reference(dir, db, cases[0]);
  std::printf("pandas reference of the second pair: not run (a dense 600,000 x 1,000 table of margins)\n");
  fs::remove_all(dir);
}
