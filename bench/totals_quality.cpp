// Speed of the totals, the quality bars and the date plan over a generated row store read through `data` (the
// column summary's twenty columns, its last one holding slashed dates): `column_totals` of a money column and
// `totals_row` of twelve columns, for a view that needs no building and for a sorted, built one; `column_quality`
// of all twenty columns; `date_plan` of the slashed dates. Each beside its statements run by hand on a connection
// of its own: the totals' one statement, the kind decision plus hand-written counts of 16 columns each, and the
// plan's two statements plus the count of cells the step would change. Every measurement runs in a child of its
// own, the two routes alternating, the first round left out as warm-up; medians shown. While a command runs,
// status is polled every 700 ms and its slowest answer reported.
//   cmake --build build-release --target bench_totals_quality &&
//     build-release/bench/bench_totals_quality [ROWS=10000000] [ROUNDS=2] [totals|quality|date, default all three]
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
#include "dates/reading.hpp"
#include "engine/anomalies.hpp"
#include "engine/bad_value.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "analysis.hpp"
#include "support.hpp"
#include "view/change_cells.hpp"
#include "view/rows.hpp"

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

std::vector<std::string> headers() {
  std::vector<std::string> out = {"amount", "name", "qty", "day", "city"};
  for (int c = static_cast<int>(out.size()); c < 19; ++c) out.push_back("c" + std::to_string(c));
  out.push_back("slashed");
  return out;
}

// Money text, a name of about 600,000 values, a count, dates, five cities, filler and day-first slashed dates.
void make_store(const fs::path& db_path, long rows) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) die(con.error());
  std::string select = "SELECT i::BIGINT AS __rid, '$' || ((i * 7919) % 1000003)::VARCHAR || '.50' AS amount, "
                       "'name ' || ((i * 104729) % 600000) AS name, ((i * 31) % 1000)::VARCHAR AS qty, "
                       "strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, '%Y-%m-%d') AS day, "
                       "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][i % 5 + 1] AS city";
  for (int c = 5; c < 19; ++c)
    select += ", md5((i * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(4 + c % 9) + "] AS c" +
              std::to_string(c);
  select += ", strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, '%d/%m/%Y') AS slashed";
  if (!con->exec("CREATE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                 ") r(i); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;"))
    die("making the row store");
}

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

engine::Connection second(commands::AppState& st) {
  auto con = st.tabs.cur().conn->share();
  if (!con) die(con.error());
  return std::move(*con);
}

const std::vector<std::string> TWELVE = {"amount", "qty", "name", "day", "city", "c5",
                                         "c6",     "c7",  "c8",   "c9",  "c10",  "c11"};

enum class What { totals, row, quality, date };

// The command, with status polled every 700 ms beside it: text gets the slowest status answer.
double ours(const fs::path& db, long rows, bool sorted, What what, std::string& text) {
  auto st = state_over(db, rows, sorted);
  std::atomic<bool> done{false};
  double slowest = 0;
  std::uint64_t polls = 0;
  std::thread poll([&] {
    while (!done.load()) {
      const auto t = Clock::now();
      if (!commands::status(*st)) die("status");
      slowest = std::max(slowest, ms_since(t));
      ++polls;
      for (int i = 0; i < 70 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto t = Clock::now();
  bool ok = false;
  switch (what) {
    case What::totals:
      ok = commands::column_totals("amount", *st).has_value();
      break;
    case What::row:
      ok = commands::totals_row(TWELVE, "sum", *st).has_value();
      break;
    case What::quality:
      ok = commands::column_quality(headers(), *st).has_value();
      break;
    case What::date:
      ok = commands::date_plan("slashed", std::nullopt, "%Y-%m-%d", *st).has_value();
      break;
  }
  const double ms = ms_since(t);
  done = true;
  poll.join();
  if (!ok) die("the command");
  text = "status slowest " + std::to_string(static_cast<int>(slowest)) + " ms of " + std::to_string(polls) + " polls";
  return ms;
}

void fetch(engine::Connection& con, const std::string& sql) {
  auto got = con.fetch(sql);
  if (!got) die(got.error().text);
}

// The same statements on a connection of its own.
double by_hand(const fs::path& db, long rows, bool sorted, What what, std::string&) {
  auto st = state_over(db, rows, sorted);
  const std::string relation = relation_of(*st);
  auto con = second(*st);
  const auto t = Clock::now();
  switch (what) {
    case What::totals: {
      const std::string c = engine::quote_ident("amount"), num = engine::money_expr("amount");
      fetch(con, "SELECT count(*) FILTER (WHERE " + c + " IS NOT NULL AND " + c + " <> ''), count(" + num + "), sum(" +
                     num + "), avg(" + num + ") FROM " + relation);
      break;
    }
    case What::row: {
      std::string items;
      for (const auto& c : TWELVE) items += (items.empty() ? "" : ", ") + ("sum(" + engine::money_expr(c) + ")::DOUBLE");
      fetch(con, "SELECT " + items + " FROM " + relation);
      break;
    }
    case What::quality: {
      const auto cols = headers();
      auto kinds = engine::decide_kinds(con, cols, relation);
      if (!kinds) die(kinds.error().text);
      for (std::size_t first = 0; first < cols.size(); first += 16) {
        std::string items;
        for (std::size_t i = first; i < std::min(cols.size(), first + 16); ++i) {
          const std::string q = engine::quote_ident(cols[i]);
          items += (items.empty() ? "" : ", ") + ("count(*), count(*) FILTER (WHERE " + q + " IS NOT NULL AND " + q +
                                                  " <> ''), count(*) FILTER (WHERE " +
                                                  engine::bad_condition(cols[i], engine::kind_word(kinds->kinds[i])) + ")");
        }
        fetch(con, "SELECT " + items + " FROM " + relation);
      }
      break;
    }
    case What::date: {
      auto rows_sql = view::view_sql(headers(), {});
      if (!rows_sql) die(rows_sql.error());
      const std::string q = engine::quote_ident("slashed");
      const std::string filled = q + " IS NOT NULL AND " + q + " <> ''";
      const std::string re = engine::quote_literal(R"(^\s*(\d{1,2})[/.-](\d{1,2})[/.-](\d{2,4}))");
      const std::string a = "TRY_CAST(regexp_extract(" + q + ", " + re + ", 1) AS INTEGER)";
      const std::string b = "TRY_CAST(regexp_extract(" + q + ", " + re + ", 2) AS INTEGER)";
      const std::string sl = a + " IS NOT NULL AND " + b + " IS NOT NULL AND " + a + " BETWEEN 1 AND 31 AND " + b +
                             " BETWEEN 1 AND 31";
      fetch(con, "SELECT count(*) FILTER (WHERE " + filled + "), count(*) FILTER (WHERE " + sl + " AND " + a +
                     " > 12), count(*) FILTER (WHERE " + sl + " AND " + b + " > 12), count(*) FILTER (WHERE " + sl +
                     " AND " + a + " <= 12 AND " + b + " <= 12) FROM (" + *rows_sql + ") t");
      const std::string r = "try_strptime(" + q + ", " + dates::candidate_sql("dmy") + ")";
      std::string items = "__unreadable, __from, strftime(__date, " + dates::pattern_sql("%Y-%m-%d") + ")";
      fetch(con, "SELECT " + items + " FROM (SELECT count(*) FILTER (WHERE " + filled + " AND " + r +
                     " IS NULL) AS __unreadable, arg_min(" + q + ", __rid) FILTER (WHERE " + r +
                     " IS NOT NULL) AS __from, arg_min(" + r + ", __rid) FILTER (WHERE " + r +
                     " IS NOT NULL) AS __date FROM (" + *rows_sql + ") t) t");
      auto changes =
          view::change_cells(con, headers(), {}, state::Op{state::Op::DateFormat{"slashed", "%Y-%m-%d", "dmy"}});
      if (!changes) die(changes.error().text);
      break;
    }
  }
  return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string only = argc > 3 ? argv[3] : "";
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-totals-" + std::to_string(::getpid()));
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
  const auto run = [&](const std::string& label, bool sorted, What what) {
    bench::report(std::string(sorted ? "sorted: " : "plain: ") + label,
           bench::alternate(
               rounds, [&](std::string& text) { return ours(db, rows, sorted, what, text); },
               [&](std::string& text) { return by_hand(db, rows, sorted, what, text); }));
  };
  for (bool sorted : {false, true}) {
    if (!wanted("totals")) break;
    run("column_totals (money column)", sorted, What::totals);
    run("totals_row (12 columns)", sorted, What::row);
  }
  if (wanted("quality")) run("column_quality (20 columns)", false, What::quality);
  if (wanted("date")) run("date_plan (slashed dates)", false, What::date);
  fs::remove_all(dir);
}
