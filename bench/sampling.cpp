// Speed of value sampling and of the date plan over generated row stores: view::sample_spread_batch of 200
// values against one full scan reading the same columns, in the same run, rounds alternating, medians shown;
// then view::date_plan over a column of dates, beside one scan of that column.
//   cmake --build build-rel --target bench_sampling && build-rel/bench/bench_sampling [ROWS=10000000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "view/date_plan.hpp"
#include "view/sampling.hpp"

using namespace zarnu::engine;
using namespace zarnu::view;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A failed step ends the process here, so code after a call can use the checked result without
// testing it again.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

// Takes the list by value, so sorting leaves the caller's times in the order of their rounds. With
// five rounds it returns index 2, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Twenty columns, two of them filled on one row in 50,000 (so the batch leaves them short).
std::vector<std::pair<std::string, std::string>> columns() {
  // Each pair is a column name and an SQL expression over i, the row number that make_store
  // supplies. The two sparse CASE expressions have no ELSE, so their other rows are null:
  // 10,000,000 rows leave 200 filled cells in each.
  std::vector<std::pair<std::string, std::string>> out = {
      {"id", "lpad(i::VARCHAR, 9, '0')"},
      {"amount", "((i * 7919) % 100000 / 100.0)::VARCHAR"},
      {"day", "strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, '%Y-%m-%d')"},
      {"city", "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][i % 5 + 1]"},
      {"email", "'user' || (i % 100000) || '@example.com'"},
      {"note", "'note ' || (i % 1000) || ' for the client'"},
      {"sparse_a", "CASE WHEN i % 50000 = 17 THEN 'a' || i END"},
      {"sparse_b", "CASE WHEN i % 50000 = 4242 THEN 'b' || i END"},
  };
  // Fills up to twenty columns with c8 to c19. The multiplier c + 3 makes their contents differ,
  // and the prefix length runs from 4 to 12 characters: c8 keeps 4 + 8 = 12 and c9 keeps 4.
  for (int c = out.size(); c < 20; ++c)
    out.push_back({"c" + std::to_string(c),
                   "md5((i * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(4 + c % 9) + "]"});
  return out;
}

// The select text must stop before its FROM, which is added here along with the row number i. The
// view reads the Parquet file on each query, so the file has to stay in place while the view is in
// use. Replacing an existing view lets a second call point the same name at another file.
void make_store(Connection& con, const std::string& select, long rows, const std::filesystem::path& store,
                const std::string& view) {
  check(con.exec("COPY (" + select + " FROM range(" + std::to_string(rows) + ") t(i)) TO " +
                 quote_literal(store.string()) + " (FORMAT PARQUET)")
            .has_value(),
        "writing " + store.string());
  // As a tab's row store is read: the row number as __rid, every cell as text.
  check(con.exec("CREATE OR REPLACE VIEW " + view +
                 " AS SELECT file_row_number AS __rid, COLUMNS(* EXCLUDE (file_row_number))::VARCHAR FROM "
                 "read_parquet(" +
                 quote_literal(store.string()) + ", file_row_number=true)")
            .has_value(),
        "the view " + view);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  auto config = offline_config();
  check(config.has_value(), "config");
  auto opened = open_database(":memory:", *config);
  check(opened.has_value(), "open");
  Connection con = std::move(*opened);
  // Network access is turned off before the connection runs its first data statement.
  check(no_network(con).has_value(), "offline");

  const auto cols = columns();
  const std::string tag = std::to_string(getpid());
  const auto tmp = std::filesystem::temp_directory_path();
  const auto store = tmp / ("zarnu-bench-sampling-" + tag + ".parquet");
  const auto date_store = tmp / ("zarnu-bench-dates-" + tag + ".parquet");
  std::string select = "SELECT ";
  for (std::size_t c = 0; c < cols.size(); ++c)
    select += (c ? ", " : "") + ("CAST(" + cols[c].second + " AS VARCHAR) AS " + quote_ident(cols[c].first));
  auto t = Clock::now();
  make_store(con, select, rows, store, "data");
  std::printf("%ld rows, %zu columns written in %.1f s\n", rows, cols.size(), seconds_since(t));

  std::vector<std::string> names;
  std::string scan = "SELECT ";
  std::string listed;
  for (const auto& col : cols) {
    names.push_back(col.first);
    // The name has already been added to the list, so a size above 1 means this is not the first
    // column and needs a comma. Taking the longest length makes the engine read the values of each
    // column, where a bare count(*) could be answered from the file's metadata.
    scan += (names.size() > 1 ? ", " : "") + ("max(length(" + quote_ident(col.first) + "))");
    listed += (listed.empty() ? "" : ", ") + quote_ident(col.first);
  }
  scan += " FROM data";
  // Used only for the engine's own sample and the printed summary; when no percentage is given,
  // that sample draws on all the blocks.
  const std::string percent = sample_percent(rows).value_or("100");
  // The engine's own block and reservoir samples, for comparison.
  const std::string engine_sample = "SELECT " + listed + " FROM (SELECT " + listed + " FROM data USING SAMPLE " +
                                    percent + "% (system, 377)) s USING SAMPLE 200 ROWS (reservoir, 377)";

  std::vector<double> ours, full, theirs;
  std::size_t values = 0, sparse_a = 0, sparse_b = 0;
  // Each round runs the full scan, then the batch, then the engine's sample, so a slow spell of
  // the machine touches all three, and the medians play down a single bad round.
  for (int round = 0; round < 5; ++round) {
    t = Clock::now();
    check(con.fetch(scan).has_value(), "full scan");
    full.push_back(seconds_since(t));

    t = Clock::now();
    auto got = sample_spread_batch(con, names, static_cast<std::uint64_t>(rows), 200);
    ours.push_back(seconds_since(t));
    check(got.has_value(), "sample_spread_batch");
    // These sizes are overwritten in each round, so the summary shows the last one. The sparse
    // columns are looked at apart because a sample of blocks can easily miss their few filled
    // rows.
    values = got->at("id").size();
    sparse_a = got->at("sparse_a").size();
    sparse_b = got->at("sparse_b").size();

    t = Clock::now();
    check(con.fetch(engine_sample).has_value(), "engine sample");
    theirs.push_back(seconds_since(t));
  }
  std::printf("sample_spread_batch %7.3f s  full scan %7.3f s  ratio %.3f  (engine samples %.3f s)\n", median(ours),
              median(full), median(ours) / median(full), median(theirs));
  std::printf("  %zu values a column, sparse columns %zu and %zu after the fallback, %s%% of blocks\n", values,
              sparse_a, sparse_b, percent.c_str());
  // Removed before the second store is written, so the disk never holds both. The view still names
  // this file until make_store replaces it, so nothing may query "data" in between.
  std::filesystem::remove(store);

  t = Clock::now();
  // Row 0 becomes 01/01/2000, and the row numbers ending in 003 hold "n/a", one in a thousand. The
  // plan therefore meets cells that are no date: 10,000 of them in 10,000,000 rows.
  make_store(con,
             "SELECT CASE WHEN i % 1000 = 3 THEN 'n/a' ELSE strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, "
             "'%d/%m/%Y') END AS d",
             rows, date_store, "data");
  std::printf("%ld dates written in %.1f s\n", rows, seconds_since(t));
  const std::vector<std::string> date_cols = {"d"};
  std::vector<double> plan_times, date_scan;
  zarnu::view::DatePlan plan;
  for (int round = 0; round < 3; ++round) {
    // The scan runs first in each round, so the plan is timed on a column that has just been read.
    t = Clock::now();
    check(con.fetch("SELECT max(length(d)) FROM data").has_value(), "date scan");
    date_scan.push_back(seconds_since(t));
    t = Clock::now();
    auto got = date_plan(con, date_cols, {}, "d", std::nullopt, "%Y-%m-%d");
    plan_times.push_back(seconds_since(t));
    check(got.has_value(), "date_plan");
    // Kept outside the loop so that the counts of the last round can be printed beside the times.
    plan = *got;
  }
  std::printf("date_plan %7.3f s  (one scan of the column %.3f s)  filled %llu, unreadable %llu, changes %llu\n",
              median(plan_times), median(date_scan), (unsigned long long)plan.filled,
              (unsigned long long)plan.unreadable, (unsigned long long)plan.changes);
  std::filesystem::remove(date_store);
  return 0;
}
