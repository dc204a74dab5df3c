// The SQL answers' cost over a generated store of 10,000,000 rows read through a view: the guard alone on the
// shapes the model writes beside running each of them; `sql_answer` and `run_sql` beside the engine running the
// same statements (the temporary view, the limited run); and `duplicates_answer` over six text columns beside the
// engine's own count of rows and of distinct rows. Our route and the one by hand alternate in children of their
// own, the first round left out as warm-up; medians shown. Our children open the guard's parser before the clock
// starts, as the window's warm-up does; what that opening costs once per process is shown apart.
//   cmake --build build-release --target bench_sql_answers && build-release/bench/bench_sql_answers [ROUNDS=3]
//   [ROWS=10000000]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "commands/bodies.hpp"
#include "commands/duplicates.hpp"
#include "commands/sql_answers.hpp"
#include "commands/view.hpp"
#include "engine/database.hpp"
#include "query_guard/guard.hpp"
#include "query_guard/run_query.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

const std::vector<std::string> SHAPES = {
    "SELECT city, sum(TRY_CAST(\"qty\" AS DOUBLE)) AS total FROM view GROUP BY city ORDER BY total DESC",
    "SELECT name, count(*) AS n FROM view WHERE city = 'Lyon' GROUP BY name HAVING count(*) > 1 ORDER BY n DESC "
    "LIMIT 10",
    "WITH q AS (SELECT city, TRY_CAST(\"qty\" AS DOUBLE) AS qty FROM view) SELECT city, avg(qty) AS mean FROM q "
    "GROUP BY city",
};

std::string relation_of(commands::AppState& st) {
  std::lock_guard lock(st.mutex);
  auto rel = commands::view_relation(st.tabs.cur());
  if (!rel) bench::die(rel.error().text);
  return rel->sql;
}

void guard_share(const fs::path& db, long rows) {
  // The parser's engine opens on the first query a process judges, in the window at its warm-up.
  const auto cold = Clock::now();
  query_guard::warm();
  std::printf("guard parser opened in %.1f ms (once per process)\n", ms_since(cold));
  auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
  auto con = st->tabs.cur().conn->share();
  if (!con) bench::die(con.error());
  const std::string rel = relation_of(*st);
  if (!commands::make_view(*con, rel)) bench::die("view");
  for (const std::string& sql : SHAPES) {
    std::vector<double> guard;
    for (int i = 0; i < 200; ++i) {
      const auto t = Clock::now();
      if (!query_guard::query(sql)) bench::die("guard refused " + sql);
      guard.push_back(ms_since(t));
    }
    std::vector<double> ran;
    for (int i = 0; i < 3; ++i) {
      const auto t = Clock::now();
      if (!con->query(sql)) bench::die("query " + sql);
      ran.push_back(ms_since(t));
    }
    const double g = median(guard), r = median(ran);
    std::printf("guard %7.3f ms  run %8.1f ms  share %.3f %%  %.40s\n", g, r, 100.0 * g / r, sql.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const long rows = argc > 2 ? std::atol(argv[2]) : 10'000'000;
  const fs::path dir = fs::temp_directory_path() / "zarnu-bench-sql-answers";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path db = dir / "store.duckdb";
  bench::make_twenty(db, rows);
  const std::vector<std::string> six = {"name", "qty", "day", "city", "c5", "c6"};

  const auto by_hand = [&](const std::string& sql, std::uint64_t limit) {
    return [&, sql, limit](std::string& text) {
      auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
      auto con = st->tabs.cur().conn->share();
      if (!con) bench::die(con.error());
      const std::string rel = relation_of(*st);
      const auto t = Clock::now();
      if (!con->exec("CREATE OR REPLACE TEMP VIEW \"view\" AS SELECT COLUMNS(c -> NOT starts_with(c, '__')) FROM " +
                     rel + ";"))
        bench::die("view");
      if (!con->query("SELECT * FROM (" + sql + ") LIMIT 0")) bench::die("names");
      auto got = con->query("SELECT * FROM (" + sql + ") LIMIT " + std::to_string(limit + 1));
      if (!got) bench::die(got.error());
      text = std::to_string(got->size()) + " rows";
      return ms_since(t);
    };
  };
  for (const std::string& sql : SHAPES) {
    auto answer = bench::alternate(
        rounds,
        [&](std::string& text) {
          query_guard::warm();
          auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
          auto con = st->tabs.cur().conn->share();
          if (!con) bench::die(con.error());
          const std::string rel = relation_of(*st);
          const auto t = Clock::now();
          auto out = commands::sql_answer(*con, rel, sql);
          if (!out) bench::die("no answer");
          text = out->say.substr(0, 30);
          return ms_since(t);
        },
        by_hand(sql, commands::ASK_ROWS));
    bench::report("sql_answer " + sql.substr(0, 24), answer);
    auto console = bench::alternate(
        rounds,
        [&](std::string& text) {
          query_guard::warm();
          auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
          const auto t = Clock::now();
          auto out = commands::run_sql(sql, *st);
          if (!out) bench::die(out.error().text);
          text = std::to_string(out->rows.size()) + " rows";
          return ms_since(t);
        },
        by_hand(sql, commands::CONSOLE_ROWS));
    bench::report("run_sql " + sql.substr(0, 27), console);
  }

  std::string expr;
  for (const std::string& c : six) expr += (expr.empty() ? "" : ", ") + std::string("\"") + c + "\"";
  auto dupes = bench::alternate(
      rounds,
      [&](std::string& text) {
        auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
        auto con = st->tabs.cur().conn->share();
        if (!con) bench::die(con.error());
        const std::string rel = relation_of(*st);
        const auto t = Clock::now();
        auto out = commands::duplicates_answer(*con, rel, six, std::nullopt, "count");
        if (!out) bench::die(out.error().text);
        text = out->say.substr(0, 30);
        return ms_since(t);
      },
      [&](std::string& text) {
        auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
        auto con = st->tabs.cur().conn->share();
        if (!con) bench::die(con.error());
        const std::string rel = relation_of(*st);
        const auto t = Clock::now();
        auto got = con->query("SELECT count(*), (SELECT count(*) FROM (SELECT DISTINCT " + expr + " FROM " + rel +
                              ")) FROM " + rel);
        if (!got) bench::die(got.error());
        text = "by hand";
        return ms_since(t);
      });
  bench::report("duplicates_answer, six columns", dupes);

  if (auto child = bench::in_child([&](std::string&) {
        guard_share(db, rows);
        return 0.0;
      });
      child.value < 0)
    bench::die("guard child");
  fs::remove_all(dir);
  return 0;
}
