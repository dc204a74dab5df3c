// Times the exports that write several files and the save over the source against the engine's own COPY of the
// whole view to one CSV, in the same run and alternating: a split by a column of 50 and of 500 values, ten
// chunks, and saving a view over its source file (the kept copy included) against one COPY plus `cp` of the
// original.
// Usage: bench_export_parts [rows=10000000] [rounds=2]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/database.hpp"
#include "exports/save_over.hpp"
#include "exports/split_export.hpp"
#include "state/view.hpp"
#include "view/snapshot.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

constexpr int COLUMNS = 12;

// Yields c0 to c11, the same names make_table gives its columns through the shared COLUMNS; __rid
// is left out, so the exports are not asked for it.
std::vector<std::string> column_names() {
  std::vector<std::string> cols;
  for (int c = 0; c < COLUMNS; ++c) cols.push_back("c" + std::to_string(c));
  return cols;
}

// Twelve text columns as a working copy keeps them; c1 holds 50 values and c6 500.
void make_table(engine::Connection& con, std::uint64_t rows) {
  std::string select = "SELECT i::BIGINT AS __rid";
  for (int c = 0; c < COLUMNS; ++c) {
    std::string e;
    // These two cases come before the switch, which would otherwise give c1 a word and c6 an
    // amount. 7919 and 50 share no factor, so all 50 values turn up and neighbouring rows differ:
    // i = 0, 1, 2, 3 gives g0, g19, g38, g7. The same holds for 104729 and 500.
    if (c == 1)
      e = "'g' || ((i * 7919) % 50)";
    else if (c == 6)
      e = "'h' || ((i * 104729) % 500)";
    else
      switch (c % 4) {
        case 0: e = "(i * " + std::to_string(c + 7) + " % 1000003)::VARCHAR"; break;
        // The engine's lists count from 1, hence the + 1 after the remainder.
        case 1: e = "(['north','south','east','west','centre'])[(i + " + std::to_string(c) + ") % 5 + 1]"; break;
        case 2: e = "((i % 100000) / 100.0)::VARCHAR"; break;
        default: e = "'C-' || md5(i::VARCHAR)[1:8]";
      }
    select += ", " + e + " AS c" + std::to_string(c);
  }
  // The checkpoint writes the new table into the database file now, so that this work does not
  // fall into the first timed run.
  if (auto ok = con.exec("CREATE OR REPLACE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                         ") r(i); CREATE OR REPLACE VIEW data AS SELECT * FROM t; CHECKPOINT;");
      !ok)
    bench::die(ok.error());
}

// Everything inside the body counts towards the time, so callers keep their clean-up outside it.
double seconds_of(const std::function<void()>& body) {
  const auto start = bench::Clock::now();
  body();
  return bench::ms_since(start) / 1000.0;
}

struct Pair {
  std::vector<double> ours, raw;
};

// A ratio above 1 means our route is slower: medians of 3 s against 2 s print 1.50.
void report(const std::string& what, const Pair& p) {
  const double o = bench::median(p.ours), r = bench::median(p.raw);
  std::printf("%-40s ours %7.2f s  reference %7.2f s  ratio %.2f\n", what.c_str(), o, r, o / r);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-parts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto con = engine::open_db(bench::env(), dir / "rows.duckdb");
  if (!con) bench::die(con.error());
  std::printf("making %llu rows x %d columns...\n", static_cast<unsigned long long>(rows), COLUMNS);
  std::fflush(stdout);
  make_table(*con, rows);
  const auto cols = column_names();
  const state::View view;
  // Built once before any timing, so the reference pays for the COPY alone.
  auto sql = view::export_sql(cols, view);
  if (!sql) bench::die(sql.error());
  const fs::path whole = dir / "whole.csv";
  // Always writes to the same path, so each caller removes or renames the file before the next
  // run.
  auto one_copy = [&] {
    if (auto ok = con->exec("COPY (" + *sql + ") TO " + engine::quote_literal(whole.string()) + " (FORMAT CSV, HEADER)");
        !ok)
      bench::die(ok.error());
  };

  for (const char* column : {"c1", "c6"}) {
    Pair p;
    for (int r = 0; r < rounds; ++r) {
      const fs::path out = dir / "split";
      p.ours.push_back(seconds_of([&] {
        auto parts = exports::export_split_by(*con, cols, view, column, out, "csv");
        if (!parts) bench::die(parts.error().text);
      }));
      fs::remove_all(out);
      p.raw.push_back(seconds_of(one_copy));
      fs::remove(whole);
    }
    report(std::string("split by ") + (std::string(column) == "c1" ? "50" : "500") + " values", p);
  }
  {
    Pair p;
    for (int r = 0; r < rounds; ++r) {
      const fs::path out = dir / "chunks";
      // Made before the clock starts, since the export is given a file path inside this folder;
      // the split above is given the folder itself.
      fs::create_directories(out);
      p.ours.push_back(seconds_of([&] {
        // Rounding up keeps the count to at most ten: 101 rows give chunks of 11, nine full and
        // one of 2, where chunks of 10 would need an eleventh.
        auto parts = exports::export_csv_split(*con, cols, view, out / "c.csv", (rows + 9) / 10);
        if (!parts) bench::die(parts.error().text);
      }));
      fs::remove_all(out);
      p.raw.push_back(seconds_of(one_copy));
      fs::remove(whole);
    }
    report("10 chunks", p);
  }
  {
    // The source: the view as a CSV file of its own.
    const fs::path source = dir / "source.csv", copy = dir / "source (original).csv", cp_copy = dir / "cp.csv";
    one_copy();
    // Renaming frees the path that one_copy writes to in every round below.
    fs::rename(whole, source);
    std::printf("source file %.0f MB\n", static_cast<double>(fs::file_size(source)) / 1e6);
    const std::atomic<bool> no_cancel{false};
    Pair p;
    for (int r = 0; r < rounds; ++r) {
      p.ours.push_back(seconds_of([&] {
        // The copy has to be taken before the save, while the source still holds its old contents;
        // both steps are timed.
        if (auto kept = exports::keep_copy(source, copy); !kept) bench::die(kept.error());
        auto saved = exports::save_over(*con, cols, view, source, no_cancel);
        if (!saved) bench::die(saved.error().failure.text);
      }));
      // Removed so that every round has to make the kept copy anew.
      fs::remove(copy);
      p.raw.push_back(seconds_of([&] {
        one_copy();
        const std::string cp = "cp " + source.string() + " " + cp_copy.string();
        if (std::system(cp.c_str()) != 0) bench::die("cp failed");
      }));
      fs::remove(whole);
      fs::remove(cp_copy);
    }
    report("save in place (copy kept)", p);
  }
  fs::remove_all(dir);
  return 0;
}
