// Times the exports of a view against the engine's own COPY of the same statement to the same format, in the
// same run and alternating: the view's export (formula guard, receipt and sync included) in source order and
// sorted, as CSV and Parquet; the sample export against a raw COPY of the sample query; the query export
// against a raw COPY of the same query over the same "view".
// Usage: bench_export_view [rows=10000000] [rounds=2]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/database.hpp"
#include "exports/copy_output.hpp"
#include "state/view.hpp"
#include "view/snapshot.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

constexpr int COLUMNS = 20;

std::vector<std::string> column_names() {
  std::vector<std::string> cols;
  for (int c = 0; c < COLUMNS; ++c) cols.push_back("c" + std::to_string(c));
  return cols;
}

// Twenty text columns, as a working copy keeps them: ids, words, amounts, dates, codes, a few formula-like
// cells and negatives.
void make_table(engine::Connection& con, std::uint64_t rows) {
  std::string select = "SELECT i::BIGINT AS __rid";
  for (int c = 0; c < COLUMNS; ++c) {
    std::string e;
    switch (c % 5) {
      case 0: e = "(i * " + std::to_string(c + 7) + " % 1000003)::VARCHAR"; break;
      case 1: e = "(['north','south','east','west','centre'])[(i + " + std::to_string(c) + ") % 5 + 1]"; break;
      case 2: e = "CASE WHEN i % 97 = 0 THEN '-' || (i % 1000) ELSE ((i % 100000) / 100.0)::VARCHAR END"; break;
      case 3: e = "strftime(DATE '2020-01-01' + ((i + " + std::to_string(c) + ") % 3000)::INTEGER, '%Y-%m-%d')"; break;
      default: e = "CASE WHEN i % 1013 = 0 THEN '=SUM(A' || (i % 50) || ')' ELSE 'C-' || md5(i::VARCHAR)[1:8] END";
    }
    select += ", " + e + " AS c" + std::to_string(c);
  }
  if (auto ok = con.exec("CREATE OR REPLACE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                         ") r(i); CREATE OR REPLACE VIEW data AS SELECT * FROM t; CHECKPOINT;");
      !ok)
    bench::die(ok.error());
}

double seconds_of(const std::function<void()>& body) {
  const auto start = bench::Clock::now();
  body();
  return bench::ms_since(start) / 1000.0;
}

struct Pair {
  std::vector<double> ours, raw;
};

void report(const std::string& what, const Pair& p, std::uint64_t bytes) {
  const double o = bench::median(p.ours), r = bench::median(p.raw);
  std::printf("%-34s ours %7.2f s  raw COPY %7.2f s  ratio %.2f  (%.0f MB)\n", what.c_str(), o, r, o / r,
              static_cast<double>(bytes) / 1e6);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto con = engine::open_db(bench::env(), dir / "rows.duckdb");
  if (!con) bench::die(con.error());
  std::printf("making %llu rows x %d columns...\n", static_cast<unsigned long long>(rows), COLUMNS);
  std::fflush(stdout);
  make_table(*con, rows);
  const auto cols = column_names();

  state::View sorted;
  sorted.sort = state::Op::Sort{"c5", false};
  const struct {
    const char* name;
    state::View view;
  } views[] = {{"source order", state::View{}}, {"sorted", sorted}};
  const std::atomic<bool> no_cancel{false};

  for (const auto& v : views) {
    auto sql = view::export_sql(cols, v.view);
    if (!sql) bench::die(sql.error());
    for (const char* ext : {"csv", "parquet"}) {
      const fs::path ours = dir / (std::string("ours.") + ext), raw = dir / (std::string("raw.") + ext);
      const std::string format = std::string(ext) == "csv" ? "FORMAT CSV, HEADER" : "FORMAT PARQUET";
      Pair p;
      std::uint64_t bytes = 0;
      for (int r = 0; r < rounds; ++r) {
        p.ours.push_back(seconds_of([&] {
          auto written = exports::export_csv_verified(*con, cols, v.view, ours, no_cancel);
          if (!written) bench::die(written.error().text);
          bytes = written->size;
        }));
        fs::remove(ours);
        p.raw.push_back(seconds_of([&] {
          if (auto ok = con->exec("COPY (" + *sql + ") TO " + engine::quote_literal(raw.string()) + " (" + format +
                                  ")");
              !ok)
            bench::die(ok.error());
        }));
        fs::remove(raw);
      }
      report(std::string(v.name) + ", " + ext, p, bytes);
      if (std::string(ext) != "csv") continue;
      // The guarded statement alone, run as a plain COPY: the guard's share, without the receipt and the sync.
      Pair g;
      for (int r = 0; r < rounds; ++r) {
        g.ours.push_back(seconds_of([&] {
          auto statement = exports::copy_statement(*con, *sql, ours, exports::Format::csv);
          if (!statement) bench::die(statement.error().text);
          if (auto ok = con->exec(*statement); !ok) bench::die(ok.error());
        }));
        fs::remove(ours);
        g.raw.push_back(p.raw[static_cast<std::size_t>(r)]);
      }
      report(std::string(v.name) + ", csv guard alone", g, bytes);
    }
  }

  // A sample of 10,000 rows, and a query over "view", against raw COPY of the same statements.
  {
    auto sample = exports::sample_sql(cols, state::View{}, 10000);
    if (!sample) bench::die(sample.error().text);
    Pair p;
    for (int r = 0; r < rounds; ++r) {
      p.ours.push_back(seconds_of([&] {
        if (auto ok = exports::copy_output(*con, *sample, dir / "sample.csv", true); !ok) bench::die(ok.error().text);
      }));
      fs::remove(dir / "sample.csv");
      p.raw.push_back(seconds_of([&] {
        if (auto ok = con->exec("COPY (" + *sample + ") TO " + engine::quote_literal((dir / "raw.csv").string()) +
                                " (FORMAT CSV, HEADER)");
            !ok)
          bench::die(ok.error());
      }));
      fs::remove(dir / "raw.csv");
    }
    report("sample of 10,000 rows, csv", p, 0);
  }
  {
    if (auto ok = con->exec("CREATE OR REPLACE TEMP VIEW \"view\" AS SELECT COLUMNS(c -> NOT starts_with(c, '__')) "
                            "FROM data;");
        !ok)
      bench::die(ok.error());
    const std::string query = "SELECT c1, count(*) AS n, max(c0) AS top FROM view WHERE c2 > '5' GROUP BY c1, c3";
    Pair p;
    for (int r = 0; r < rounds; ++r) {
      p.ours.push_back(seconds_of([&] {
        if (auto ok = exports::export_query(*con, query, dir / "query.csv"); !ok) bench::die(ok.error().text);
      }));
      fs::remove(dir / "query.csv");
      p.raw.push_back(seconds_of([&] {
        if (auto ok = con->exec("COPY (" + query + ") TO " + engine::quote_literal((dir / "raw.csv").string()) +
                                " (FORMAT CSV, HEADER)");
            !ok)
          bench::die(ok.error());
      }));
      fs::remove(dir / "raw.csv");
    }
    report("query (group by), csv", p, 0);
  }
  fs::remove_all(dir);
  return 0;
}
