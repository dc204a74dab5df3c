// Times the join, comparison and append builders against the engine running the same statements itself, over two
// generated Parquet inputs: left with 8 text columns and unique keys, right with 6 text columns and repeated keys,
// nine left keys in ten present on the right. Every timed run is a child process of its own with a fresh working
// database; the two routes of a pair alternate and the first round is a warm-up left out of the figures. The raw
// writes are the same CREATE TABLE ... AS SELECT without row numbering.
// Usage: bench_combine_sql [rows=10000000] [rounds=3] [part of a route name]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "combine/append.hpp"
#include "combine/compare.hpp"
#include "combine/join.hpp"
#include "engine/database.hpp"
#include "engine/parquet.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

std::string comma(const Names& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// One child's result: the wall time of the body alone, and the peak memory of the whole child,
// opening the database included.
struct Run {
  double ms = 0;
  double peak_mb = 0;
};

// Opens a fresh working database in a child, times `body` on it, and removes the database again.
Run in_child(const std::function<bool(engine::Connection&)>& body) {
  // The pipe has to exist before the fork, so that both processes hold its ends; it carries a
  // single double from child to parent.
  int fds[2];
  if (pipe(fds) != 0) die("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    close(fds[0]);
    auto work = engine::work_dir();
    if (!work) std::_Exit(2);
    // getpid() is asked in the child, so each run gets a file name of its own.
    const auto path = *work / ("zarnu-bench-" + std::to_string(getpid()) + ".duckdb");
    double ms = -1;
    {
      // The inner block closes the connection before the files are removed. Opening and closing
      // both fall outside the timed span.
      auto con = engine::open_db(path);
      if (!con) {
        std::fprintf(stderr, "open: %s\n", con.error().c_str());
        std::_Exit(2);
      }
      const auto start = Clock::now();
      const bool ok = body(*con);
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // A negative time stands for a failed body; the parent checks for it after the child has
      // exited.
      if (!ok) ms = -1;
    }
    // Removing a file that isn't there is no error here, so a run that left no .wal passes as
    // well.
    for (const char* extra : {"", ".wal"}) std::filesystem::remove(path.native() + extra);
    if (write(fds[1], &ms, sizeof ms) != sizeof ms) std::_Exit(3);
    // _Exit skips the flush of stdio buffers copied from the parent by fork, which would otherwise
    // print the parent's pending output twice.
    std::_Exit(0);
  }
  // The parent must drop its own write end: with it open, the read below would never see end of
  // file if the child died without writing.
  close(fds[1]);
  double ms = -1;
  if (read(fds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  close(fds[0]);
  int status = 0;
  // wait4 reports the usage of this one child. A running total over all children would keep the
  // highest peak so far and hide the smaller ones.
  rusage use{};
  wait4(pid, &status, 0, &use);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ms < 0) die("a timed run failed");
  // Linux gives ru_maxrss in kilobytes, so 2097152 becomes 2048 MB.
  return {ms, static_cast<double>(use.ru_maxrss) / 1024.0};
}

// Two bodies that should do the same work, each run in its own child. They return false on
// failure, which ends the benchmark through in_child.
struct Pair {
  std::string name;
  std::function<bool(engine::Connection&)> ours, raw;
  double limit;  // the ratio it must stay within
};

// Reduces a result to success or failure for a timed body: the error text is printed, the value is
// dropped.
template <class T>
bool ok(const std::expected<T, Failure>& result, const char* what) {
  if (!result) std::fprintf(stderr, "%s: %s\n", what, result.error().text.c_str());
  return result.has_value();
}

bool run_raw(engine::Connection& con, const std::string& sql) {
  auto done = con.run(sql);
  if (!done) std::fprintf(stderr, "raw: %s\n", done.error().text.c_str());
  return done.has_value();
}

// Sorts its own copy, so the caller's order stays. It needs at least one figure, hence at least
// one round after the warm-up; with an even number it takes the upper middle one, 3 for {1, 2, 3,
// 4}.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // Only the routes whose names hold this text.
  const std::string only = argc > 3 ? argv[3] : "";
  const auto folder = std::filesystem::temp_directory_path() / ("zarnu-bench-combine-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Set before the first fork, because the children inherit the environment.
  setenv("ZARNU_WORK_DIR", (folder / "work").c_str(), 1);

  const auto left_path = folder / "left.parquet", right_path = folder / "right.parquet";
  {
    std::printf("generating 2 x %llu rows...\n", static_cast<unsigned long long>(rows));
    std::fflush(stdout);
    // This connection ends with the block, so no child is forked while it is open.
    auto con = engine::memory_db();
    if (!con) die(con.error());
    // Dividing first keeps the number whole: 10000000 rows give 9000000 present keys, so the left
    // keys from k9000000 up find no match. For a matched key c1 is equal on both sides, while c2
    // is 'z' on every tenth right row and so differs there.
    const std::string n = std::to_string(rows), present = std::to_string(rows / 10 * 9);
    // Right keys: a permutation of the first nine tenths of the left keys, the first tenth of them twice.
    auto made = con->exec(
        "COPY (SELECT 'k' || range AS k, 'a' || (range % 1000) AS c1, 'b' || (range % 77) AS c2, 'region ' || "
        "(range % 13) AS c3, 'name ' || (range * 31 % 99991) AS c4, 'x' || range AS c5, (range % 365)::VARCHAR AS c6, "
        "'note ' || (range % 7) AS c7 FROM range(" + n + ")) TO '" + left_path.native() +
        "' (FORMAT PARQUET); COPY (SELECT 'k' || j AS k, 'a' || (j % 1000) AS c1, CASE WHEN range % 10 = 0 THEN 'z' "
        "ELSE 'b' || (j % 77) END AS c2, 'd' || range AS d1, 'e' || (range % 101) AS d2, 'f' || (j % 5) AS d3 FROM "
        "(SELECT range, range * 2654435761 % " + present + " AS j FROM range(" + n + "))) TO '" +
        right_path.native() + "' (FORMAT PARQUET);");
    if (!made) die(made.error());
  }
  auto left_ref = engine::parquet_ref(left_path), right_ref = engine::parquet_ref(right_path);
  if (!left_ref || !right_ref) die("no reader expression");
  const std::string L = *left_ref, R = *right_ref;
  // These lists repeat the column order of the two COPY statements above and have to change with
  // them.
  const Names left = {"k", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}, right = {"k", "c1", "c2", "d1", "d2", "d3"};

  // The select list comes from the same builder that the combine code offers, so the raw statement
  // asks for its columns under the same names.
  const auto join_raw = [&](const char* kind) {
    return "CREATE OR REPLACE TABLE data AS SELECT " + comma(combine::join_select(left, right, "k", "k", kind, true)) +
           " FROM " + L + " a " + combine::join_word(kind) + " " + R + " b ON a.\"k\" = b.\"k\";";
  };
  const auto fields = combine::compare_fields(left, right, "k", "k");
  const auto names = combine::compare_columns(left, right, "k", "k");
  // After a full outer join __has is NULL on the side that had no row, which tells a missing row
  // from one whose cells are all NULL.
  const std::string wl = "(SELECT *, true AS __has FROM " + L + ")", wr = "(SELECT *, true AS __has FROM " + R + ")";
  Names compare_items{"COALESCE(a.\"k\", b.\"k\") AS \"k\"",
                      combine::status_sql(fields) + " AS " + engine::quote_ident(names[1])};
  // names holds the key, the status, then a left and a right column per field, so the right column
  // of field 0 is names[3] and that of field 1 is names[5].
  for (std::size_t i = 0; i < fields.size(); ++i) {
    compare_items.push_back("a." + engine::quote_ident(fields[i]) + " AS " + engine::quote_ident(fields[i]));
    compare_items.push_back("b." + engine::quote_ident(fields[i]) + " AS " + engine::quote_ident(names[3 + 2 * i]));
  }
  const std::string compare_raw = "CREATE OR REPLACE TABLE data AS SELECT " + comma(compare_items) + " FROM " + wl +
                                  " a FULL OUTER JOIN " + wr + " b ON a.\"k\" = b.\"k\";";
  // Rows left and right, rows with a partner left and right, and rows of the left join. For
  // 10000000 rows that is 10000000, 10000000, 9000000, 10000000 and 11000000: each right row meets
  // one left row, and 1000000 left rows stay alone.
  const std::string join_counts =
      "SELECT (SELECT count(*) FROM " + L + "), (SELECT count(*) FROM " + R + "), (SELECT count(*) FROM " + L +
      " a WHERE a.\"k\" IN (SELECT b.\"k\" FROM " + R + " b)), (SELECT count(*) FROM " + R +
      " b WHERE b.\"k\" IN (SELECT a.\"k\" FROM " + L + " a)), (SELECT count(*) FROM " + L + " a LEFT JOIN " + R +
      " b ON a.\"k\" = b.\"k\")";
  // Rows per status, then repeated keys and NULL keys of each side. GROUP BY would gather NULL
  // keys into one group, so they are filtered out before the repeats are counted.
  const Names compare_counts = {
      "SELECT " + combine::status_sql(fields) + " AS s, count(*) FROM " + wl + " a FULL OUTER JOIN " + wr +
          " b ON a.\"k\" = b.\"k\" GROUP BY 1",
      "SELECT count(*) FROM (SELECT \"k\" FROM " + L + " WHERE \"k\" IS NOT NULL GROUP BY \"k\" HAVING count(*) > 1) d",
      "SELECT count(*) FROM (SELECT \"k\" FROM " + R + " WHERE \"k\" IS NOT NULL GROUP BY \"k\" HAVING count(*) > 1) d",
      "SELECT count(*) FROM " + L + " WHERE \"k\" IS NULL", "SELECT count(*) FROM " + R + " WHERE \"k\" IS NULL"};

  // The bodies capture by reference, so the strings and lists above must outlive this vector.
  // Routes that write a table may take 1.3 times the raw time, those that only count 1.1 times.
  const std::vector<Pair> pairs = {
      {"join_into left",
       [&](engine::Connection& c) { return ok(combine::join_into(c, "data", L, R, left, right, "k", "k", "left"), "join"); },
       [&](engine::Connection& c) { return run_raw(c, join_raw("left")); }, 1.3},
      {"join_into full",
       [&](engine::Connection& c) { return ok(combine::join_into(c, "data", L, R, left, right, "k", "k", "full"), "join"); },
       [&](engine::Connection& c) { return run_raw(c, join_raw("full")); }, 1.3},
      {"compare_into",
       [&](engine::Connection& c) { return ok(combine::compare_into(c, "data", L, R, left, right, "k", "k"), "compare"); },
       [&](engine::Connection& c) { return run_raw(c, compare_raw); }, 1.3},
      {"append_into",
       [&](engine::Connection& c) { return ok(combine::append_into(c, "data", L, R, left, right), "append"); },
       [&](engine::Connection& c) {
         return run_raw(c, "CREATE OR REPLACE TABLE data AS " + combine::append_sql(L, R, left, right) + ";");
       },
       1.3},
      {"join_preview left",
       [&](engine::Connection& c) { return ok(combine::join_preview(c, L, R, "k", "k", "left"), "join counts"); },
       [&](engine::Connection& c) { return ok(c.fetch(join_counts), "raw"); }, 1.1},
      {"compare_preview",
       [&](engine::Connection& c) { return ok(combine::compare_preview(c, L, R, left, right, "k", "k"), "compare counts"); },
       [&](engine::Connection& c) {
         // The five statements run one after the other and their sum is the raw time; the first
         // failure ends the run.
         for (const auto& sql : compare_counts)
           if (!ok(c.fetch(sql), "raw")) return false;
         return true;
       },
       1.1},
      {"append_stats",
       [&](engine::Connection& c) { return ok(combine::append_stats(c, L, R), "append counts"); },
       [&](engine::Connection& c) {
         return ok(c.fetch("SELECT (SELECT count(*) FROM " + L + "), (SELECT count(*) FROM " + R + ")"), "raw");
       },
       1.1},
  };

  std::printf("%-20s %12s %12s %7s %6s %11s %11s\n", "route", "ours ms", "raw ms", "ratio", "limit", "ours peak", "raw peak");
  bool within = true;
  for (const auto& pair : pairs) {
    // A plain substring match: "compare" picks compare_into and compare_preview here, and
    // compare_preview_rows further down.
    if (pair.name.find(only) == std::string::npos) continue;
    std::vector<double> ours, raw;
    double ours_peak = 0, raw_peak = 0;
    // Runs rounds + 1 times, as round 0 is the warm-up: 3 rounds mean four passes and eight
    // children per pair.
    for (int r = 0; r <= rounds; ++r) {
      // Alternate which route goes first, so that neither always meets a warmer page cache.
      const bool ours_first = r % 2 == 0;
      Run a = in_child(ours_first ? pair.ours : pair.raw);
      Run b = in_child(ours_first ? pair.raw : pair.ours);
      // a and b stand for the order of running; here they are turned back into ours and raw.
      const Run& o = ours_first ? a : b;
      const Run& w = ours_first ? b : a;
      if (r == 0) continue;
      ours.push_back(o.ms);
      raw.push_back(w.ms);
      // Memory keeps the worst round, while time is judged by the median.
      ours_peak = std::max(ours_peak, o.peak_mb);
      raw_peak = std::max(raw_peak, w.peak_mb);
    }
    const double o = median(ours), w = median(raw);
    within = within && o / w <= pair.limit;
    std::printf("%-20s %12.1f %12.1f %7.3f %6.2f %8.0f MB %8.0f MB\n", pair.name.c_str(), o, w, o / w, pair.limit,
                ours_peak, raw_peak);
    // Shows each line as soon as it is ready, and leaves the buffer empty before the next fork.
    std::fflush(stdout);
  }

  // A preview of 50 rows of each kind, beside the same statement run raw.
  const std::vector<std::pair<std::string, std::function<bool(engine::Connection&)>>> previews = {
      {"join_preview_rows", [&](engine::Connection& c) {
         return ok(combine::join_preview_rows(c, L, R, left, right, "k", "k", "full", 50), "join rows");
       }},
      {"compare_preview_rows", [&](engine::Connection& c) {
         return ok(combine::compare_preview_rows(c, L, R, left, right, "k", "k", 50), "compare rows");
       }},
      {"append_preview_rows", [&](engine::Connection& c) {
         return ok(combine::append_preview_rows(c, L, R, left, right, 50), "append rows");
       }},
  };
  Names compare_cells{"CAST(COALESCE(a.\"k\", b.\"k\") AS VARCHAR)", combine::status_sql(fields)};
  for (const auto& field : fields) {
    compare_cells.push_back("CAST(a." + engine::quote_ident(field) + " AS VARCHAR)");
    compare_cells.push_back("CAST(b." + engine::quote_ident(field) + " AS VARCHAR)");
  }
  // Matched to previews by index, so both lists must keep the same order. The comparison sorts by
  // status before its LIMIT, so the whole join has to be worked out for 50 rows.
  const Names preview_raw = {
      "SELECT " + comma(combine::join_select(left, right, "k", "k", "full", false)) + " FROM " + L +
          " a FULL OUTER JOIN " + R + " b ON a.\"k\" = b.\"k\" LIMIT 50",
      "SELECT " + comma(compare_cells) + " FROM " + wl + " a FULL OUTER JOIN " + wr +
          " b ON a.\"k\" = b.\"k\" ORDER BY CASE " + combine::status_sql(fields) +
          " WHEN 'changed' THEN 0 WHEN 'added' THEN 1 WHEN 'removed' THEN 2 ELSE 3 END LIMIT 50",
      "SELECT * FROM (" + combine::append_sql(L, R, left, right) + ") t LIMIT 50"};
  for (std::size_t i = 0; i < previews.size(); ++i) {
    const auto& [name, body] = previews[i];
    if (name.find(only) == std::string::npos) continue;
    std::vector<double> ours, raw;
    for (int r = 0; r <= rounds; ++r) {
      const auto raw_body = [&](engine::Connection& c) { return ok(c.fetch(preview_raw[i]), "raw"); };
      const bool ours_first = r % 2 == 0;
      Run a = ours_first ? in_child(body) : in_child(raw_body);
      Run b = ours_first ? in_child(raw_body) : in_child(body);
      if (r == 0) continue;
      ours.push_back((ours_first ? a : b).ms);
      raw.push_back((ours_first ? b : a).ms);
    }
    const double o = median(ours), w = median(raw);
    // Only our own time is held to a limit here, a fixed 1000 ms; the ratio is printed for
    // information.
    within = within && o < 1000;
    std::printf("%-20s %12.1f %12.1f %7.3f  (limit 1000 ms)\n", name.c_str(), o, w, o / w);
    std::fflush(stdout);
  }
  std::error_code ec;
  // With an error code passed in, a failed clean-up doesn't throw and the verdict below is still
  // given.
  std::filesystem::remove_all(folder, ec);
  std::printf(within ? "every figure within its limit\n" : "SOME FIGURE OVER ITS LIMIT\n");
  // The exit status carries the verdict, so a script can act on it without reading the table.
  return within ? 0 : 1;
}
