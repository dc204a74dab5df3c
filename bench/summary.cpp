// Speed of the column summary over a generated row store read through `data`: `summarize` of a money-like column
// (bins), of a text column of many values (200 groups) and of that column with a sum measure, each beside the
// same two statements (profile, then bins or groups) run by hand on a connection of its own; for a view that
// needs no building and for a sorted, built one. Then distinct_counts and category_values beside their
// statements by hand, and the engine's own SUMMARIZE of the same columns. Every measurement runs in a child of
// its own, the two routes alternating, the first round left out as warm-up; medians shown. While a summary
// runs, status is polled and its latency and progress reported.
//   cmake --build build-release --target bench_summary && build-release/bench/bench_summary [ROWS=2000000] [ROUNDS=3]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/state.hpp"
#include "commands/view.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "engine/profile.hpp"
#include "analysis.hpp"
#include "support.hpp"
#include "view/distinct.hpp"
#include "view/sampling.hpp"
#include "view/value_counts.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  std::exit(1);
}

std::vector<std::string> headers() { return bench::twenty_headers(); }

void make_store(const fs::path& db_path, long rows) { bench::make_twenty(db_path, rows); }

struct Case {
  const char* what;
  std::string col;
  std::optional<std::string> measure;
  std::string agg;
};

// A loaded tab over the stored rows, sorted (and built) when asked.
std::unique_ptr<commands::AppState> state_over(const fs::path& db_path, long rows, bool sorted) {
  auto st = bench::analysed_state(db_path, headers(), rows,
                                  sorted ? std::optional<std::string>("qty") : std::nullopt);
  return st;
}

std::string relation_of(commands::AppState& st) {
  std::lock_guard lock(st.mutex);
  auto rel = commands::view_relation(st.tabs.cur());
  if (!rel) die(rel.error().text);
  return rel->sql;
}

// The command, with status polled beside it: text gets the slowest status answer and the progress seen.
double ours(const fs::path& db, long rows, bool sorted, const Case& c, std::string& text) {
  auto st = state_over(db, rows, sorted);
  std::atomic<bool> done{false};
  double slowest = 0;
  std::uint64_t polls = 0, most = 0;
  std::thread poll([&] {
    while (!done.load()) {
      const auto t = Clock::now();
      auto out = commands::status(*st);
      slowest = std::max(slowest, ms_since(t));
      ++polls;
      if (out)
        for (const auto& p : out->progress) most = std::max(most, p.done);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto t = Clock::now();
  auto got = commands::summarize(c.col, c.measure, c.agg, *st);
  const double ms = ms_since(t);
  done = true;
  poll.join();
  if (!got) die(got.error().text);
  text = "status slowest " + std::to_string(static_cast<int>(slowest)) + " ms of " + std::to_string(polls) +
         " polls, progress seen up to " + std::to_string(most) + "%";
  return ms;
}

// The same two statements on a connection of its own.
double by_hand(const fs::path& db, long rows, bool sorted, const Case& c, std::string&) {
  auto st = state_over(db, rows, sorted);
  const std::string relation = relation_of(*st);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const auto t = Clock::now();
  auto p = engine::profile(*con, relation, c.col);
  if (!p) die(p.error().text);
  if (p->all_numeric && p->distinct > 40 && !c.measure && p->min && p->max) {
    if (!engine::histogram(*con, relation, c.col, 24, *p->min, *p->max)) die("bins");
  } else if (!view::group_by_ordered(*con, relation, c.col, c.measure, c.agg, 200, false)) {
    die("groups");
  }
  return ms_since(t);
}

double engine_summarize(const fs::path& db, const std::string& col, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  if (!con->query("SUMMARIZE SELECT " + engine::quote_ident(col) + " FROM data")) die("SUMMARIZE");
  return ms_since(t);
}

double distinct_ours(const fs::path& db, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto cols = headers();
  const auto t = Clock::now();
  if (!view::distinct_counts(*con, "data", cols)) die("distinct_counts");
  return ms_since(t);
}

double distinct_hand(const fs::path& db, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto cols = headers();
  std::string items;
  for (const auto& c : cols) items += (items.empty() ? "" : ", ") + ("approx_count_distinct(" + engine::quote_ident(c) + ")");
  const auto t = Clock::now();
  if (!con->query("SELECT count(*) FROM data") ||
      !con->query("SELECT " + items + " FROM " + view::distinct_sample_sql("data", cols)))
    die("distinct by hand");
  return ms_since(t);
}

double category_ours(const fs::path& db, long rows, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  auto got = view::category_values(*con, headers(), {}, static_cast<std::uint64_t>(rows));
  if (!got) die("category_values");
  const double ms = ms_since(t);
  text = std::to_string(got->size()) + " columns listed";
  return ms;
}

double category_hand(const fs::path& db, long rows, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto cols = headers();
  const std::string relation = view::sample_blocks(static_cast<std::uint64_t>(rows));
  std::string items;
  for (const auto& c : cols) items += (items.empty() ? "" : ", ") + ("approx_count_distinct(" + engine::quote_ident(c) + ")");
  const auto t = Clock::now();
  if (!con->query("SELECT count(*) FROM " + relation)) die("count");
  auto est = con->query("SELECT " + items + " FROM " + view::distinct_sample_sql(relation, cols));
  if (!est) die(est.error());
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const long n = std::atol(est->cells[0][i].value_or("0").c_str());
    const long limit = static_cast<long>(view::category_limit(cols[i]));
    if (n < 2 || n > limit) continue;
    const std::string q = engine::quote_ident(cols[i]);
    if (!con->query("SELECT DISTINCT " + q + " FROM " + relation + " WHERE " + q + " IS NOT NULL AND " + q +
                    " <> '' LIMIT " + std::to_string(limit + 1)))
      die("values");
  }
  return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-summary-" + std::to_string(::getpid()));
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
  const std::vector<Case> cases = {{"money-like column (bins)", "amount", std::nullopt, "count"},
                                   {"text column (200 groups)", "name", std::nullopt, "count"},
                                   {"text column, sum of a measure", "name", "qty", "sum"}};
  for (bool sorted : {false, true}) {
    for (const Case& c : cases) {
      auto p = bench::alternate(
          rounds, [&](std::string& text) { return ours(db, rows, sorted, c, text); },
          [&](std::string& text) { return by_hand(db, rows, sorted, c, text); });
      bench::report(std::string(sorted ? "sorted: " : "plain: ") + c.what, p);
    }
  }
  bench::report("distinct_counts (20 columns)",
                bench::alternate(rounds, [&](std::string& t) { return distinct_ours(db, t); },
                                 [&](std::string& t) { return distinct_hand(db, t); }));
  bench::report("category_values (20 columns)",
                bench::alternate(rounds, [&](std::string& t) { return category_ours(db, rows, t); },
                                 [&](std::string& t) { return category_hand(db, rows, t); }));
  for (const char* col : {"amount", "name"}) {
    std::vector<double> times;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return engine_summarize(db, col, t); });
      if (r > 0) times.push_back(x.value);
    }
    std::printf("engine SUMMARIZE of %-14s %8.0f ms\n", col, median(times));
  }
  std::printf("pandas reference: not run (python3-pandas is not installed here)\n");
  fs::remove_all(dir);
}
