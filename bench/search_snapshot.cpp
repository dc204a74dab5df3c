// Searching, value counts and snapshots over a generated row store, each against the engine doing the same work
// directly in the same run: search_in (no fuzzy) against counting the rows that hold the needle with the same
// ILIKE tests; group_by (limit 1,001) against the raw GROUP BY ... ORDER BY ... LIMIT; snapshot_file of a
// filtered view against the raw COPY plus its count. Also the fuzzy search's time. Best of ROUNDS, after a warm-up.
//   cmake --build build-rel --target bench_search_snapshot && build-rel/bench/bench_search_snapshot [ROWS] [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "engine/reader_path.hpp"
#include "state/view.hpp"
#include "view/rows.hpp"
#include "view/search.hpp"
#include "view/snapshot.hpp"
#include "view/value_counts.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int COLUMNS = 20;

using bench::die;

// Returns the shortest time, not a median. The work runs once more than the rounds say, because
// the warm-up is not timed, so it must be repeatable without leaving anything behind that the next
// run trips over.
double best(int rounds, const std::function<void()>& work) {
  work();  // warm-up
  // Starts higher than a real run could take, so the first timed round always replaces it.
  double out = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    work();
    out = std::min(out, std::chrono::duration<double>(Clock::now() - t).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto con = engine::memory_db(bench::env());
  if (!con) die(con.error());
  std::vector<std::string> cols;
  std::string items = "range::BIGINT AS __rid";
  for (int i = 0; i < COLUMNS; ++i) {
    cols.push_back("c" + std::to_string(i));
    // Column c3 has up to a million different values for the grouping. Column c7 hides the search
    // text on rows 5, 1000008, 2000011 and so on, which makes ten hits in 10,000,000 rows. The
    // other columns differ by their multiplier and never hold it.
    std::string expr = i == 3   ? "'v' || (range % 1000000)"
                       : i == 7 ? "CASE WHEN range % 1000003 = 5 THEN 'xx qzqzq yy' ELSE 'text ' || (range % 977) END"
                                : "'w' || ((range * " + std::to_string(i + 7) + ") % 100003)";
    items += ", " + expr + " AS c" + std::to_string(i);
  }
  if (auto made = con->exec("CREATE TABLE t AS SELECT " + items + " FROM range(" + std::to_string(rows) +
                            "); CREATE VIEW data AS SELECT * FROM t;");
      !made)
    die(made.error());

  std::string tests;
  // One test per column joined with OR, so a row counts once however many of its columns match.
  for (const auto& c : cols) tests += (tests.empty() ? "" : " OR ") + view::contains_test(c, "qzqzq", false);
  // The limit of 201 is above the ten hits that the default size holds, so the search can't stop
  // early on a full page and has to look at the whole table, as the raw count does.
  const double ours_search = best(rounds, [&] {
    if (!view::search_in(*con, "data", "__rid", cols, "qzqzq", {}, 201)) die("search failed");
  });
  const double raw_search = best(rounds, [&] {
    if (!con->query("SELECT count(*) FROM data WHERE " + tests)) die("count failed");
  });
  // The needle is one letter off the stored text, so an exact test would find nothing. One round
  // here still means two runs, the warm-up and the timed one.
  const double fuzzy = best(1, [&] {
    if (!view::search_in(*con, "data", "__rid", cols, "qzqzx", {true, false}, 201)) die("fuzzy failed");
  });

  const double ours_group = best(rounds, [&] {
    if (!view::group_by(*con, "data", "c3", std::nullopt, "count", 1001)) die("group failed");
  });
  const double raw_group = best(rounds, [&] {
    // Ordering by k after n settles ties, and here they decide the result: with 10,000,000 rows
    // each c3 value occurs ten times, so the names alone choose which 1,001 groups are kept.
    if (!con->query("SELECT coalesce(c3, '') AS k, count(*) AS n FROM data GROUP BY 1 ORDER BY n DESC, k LIMIT 1001"))
      die("raw group failed");
  });

  state::View view;
  // Keeps the c7 cells whose number starts with 1. Below 977 those are 1, 10 to 19 and 100 to 199,
  // so 111 of 977 values, or about 11 percent of the rows, reach the snapshot.
  state::replay(view, state::Op{state::Op::Filter{"c7", "contains", "text 1"}});
  auto row_sql = view::rows_sql_with(cols, view, {});
  if (!row_sql) die(row_sql.error());
  const auto dir = std::filesystem::temp_directory_path() / "zarnu-bench-snapshot";
  std::filesystem::create_directories(dir);
  // Shared by both routes and only ever raised, so each run, warm-ups included, writes to a fresh
  // file name.
  int n = 0;
  const double ours_snap = best(rounds, [&] {
    auto path = dir / ("ours" + std::to_string(n++) + ".parquet");
    if (!view::snapshot_file(*con, cols, view, path)) die("snapshot failed");
    std::filesystem::remove(path);
  });
  // The filtered rows are computed twice, once for the COPY and once for the count. Deleting the
  // file is part of the timed work in both routes, so it weighs on both alike.
  const double raw_snap = best(rounds, [&] {
    auto path = dir / ("raw" + std::to_string(n++) + ".parquet");
    if (!con->exec("COPY (SELECT " + view::select_list(cols, view) + " FROM (" + *row_sql + ") t) TO '" +
                   engine::path_text(path) + "' (FORMAT PARQUET);") ||
        !con->query("SELECT count(*) FROM (" + *row_sql + ") t"))
      die("raw snapshot failed");
    std::filesystem::remove(path);
  });
  std::filesystem::remove_all(dir);

  std::printf("rows %llu\n", static_cast<unsigned long long>(rows));
  // A ratio above 1 means the program's own route took longer: 0.30 s against 0.20 s prints 1.50.
  std::printf("search_in      %.3f s  raw count %.3f s  ratio %.2f\n", ours_search, raw_search,
              ours_search / raw_search);
  std::printf("group_by       %.3f s  raw       %.3f s  ratio %.2f\n", ours_group, raw_group, ours_group / raw_group);
  std::printf("snapshot_file  %.3f s  raw       %.3f s  ratio %.2f\n", ours_snap, raw_snap, ours_snap / raw_snap);
  std::printf("fuzzy search   %.3f s\n", fuzzy);
}
