// Speed of the column anomaly inspection, `bad_values` and `number_plan` over a generated row store read through
// `data`: the inspection of a text, an e-mail and a money-like column beside its one tally statement written out
// by hand; `bad_values` on an e-mail column of 3 bad rows in 10 (tally, the 1,001-row read, the count) and
// `number_plan` on a number column with unreadable values (tally, the five examples), each beside the same
// statements by hand, for a view that needs no building and for a sorted, built one. Every measurement runs in a
// child of its own, the two routes alternating, the first round left out as warm-up; medians shown. While a
// command runs, status is polled and its latency and progress reported.
//   cmake --build build-release --target bench_bad_values
//   build-release/bench/bench_bad_values [ROWS=10000000] [ROUNDS=1] [plain|sorted]
// Building the sorted view of ten million rows takes about 8 GB of memory; "plain" alone needs far less.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/anomaly_inspection.hpp"
#include "commands/bodies.hpp"
#include "commands/state.hpp"
#include "commands/view.hpp"
#include "engine/bad_value.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "analysis.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms_since;

namespace {

// The names have to match the columns make_store writes. Six are given here, so the filler starts
// at c6, where twenty_headers starts at c5.
std::vector<std::string> headers() {
  std::vector<std::string> out = {"amount", "name", "email", "qty", "day", "city"};
  for (int c = static_cast<int>(out.size()); c < 20; ++c) out.push_back("c" + std::to_string(c));
  return out;
}

// Twenty text columns: money text, a name of about 600,000 values, e-mail addresses (3 in 10 bad), counts (1 in
// 20 unreadable), dates, five cities, and filler.
void make_store(const fs::path& db_path, long rows) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) die(con.error());
  std::string select =
      "SELECT i::BIGINT AS __rid, '$' || ((i * 7919) % 1000003)::VARCHAR || '.50' AS amount, "
      "'name ' || ((i * 104729) % 600000) AS name, "
      "CASE WHEN i % 10 < 3 THEN 'user' || i || ' at example' ELSE 'user' || (i % 900007) || '@example.com' END "
      "AS email, "
      "CASE WHEN i % 20 = 0 THEN ['n/a', 'unknown', '-', 'tbd', 'x', '?'][(i // 20) % 6 + 1] "
      "ELSE ((i * 31) % 1000)::VARCHAR END AS qty, "
      "strftime(DATE '2000-01-01' + (i % 9000)::INTEGER, '%Y-%m-%d') AS day, "
      "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][i % 5 + 1] AS city";
  for (int c = 6; c < 20; ++c)
    select += ", md5((i * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(4 + c % 9) + "] AS c" +
              std::to_string(c);
  if (!con->exec("CREATE TABLE t AS " + select + " FROM range(" + std::to_string(rows) +
                 ") r(i); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;"))
    die("making the row store");
}

// A loaded tab over the stored rows, sorted by city (and built) when asked.
std::unique_ptr<commands::AppState> state_over(const fs::path& db_path, long rows, bool sorted) {
  // With a sort column analysed_state returns only once the view is ready, so building the sorted
  // view falls outside the timings.
  auto st = bench::analysed_state(db_path, headers(), rows,
                                  sorted ? std::optional<std::string>("city") : std::nullopt);
  return st;
}

// Locks the mutex only while the relation is made and hands back a copy, so the statements that
// use it later run without the lock.
commands::Relation relation_of(commands::AppState& st) {
  std::lock_guard lock(st.mutex);
  auto rel = commands::view_relation(st.tabs.cur());
  if (!rel) die(rel.error().text);
  return *rel;
}

// The tally statement, written out.
std::string tally_sql(const std::string& col, const std::string& relation) {
  const std::string q = engine::quote_ident(col);
  // A filled cell is neither null nor empty. The counts below carry this test, except for the row
  // total and the placeholder count.
  const std::string f = q + " IS NOT NULL AND " + q + " <> ''";
  const std::string m = "zarnu_money_text(" + q + ")";
  // regexp_matches accepts a match anywhere in the text, so the anchors are needed to make the
  // whole cell an address.
  const std::string v4 = "'^" + std::string(engine::IPV4_PATTERN) + "$'";
  // One scan yields the whole tally, and a cell may fall in several counts: '12' is both a finite
  // number and digits only. isfinite keeps out texts such as 'nan' and 'inf', which do cast to
  // DOUBLE, and gives null for an unreadable cell, which FILTER leaves out. In the address test
  // 'fe80::1' passes by its colons, 'cafe' fails for having none and ':::1' for having three
  // together.
  const std::vector<std::string> items = {
      "count(*)",
      "count(*) FILTER (WHERE " + f + ")",
      "count(*) FILTER (WHERE " + f + " AND isfinite(TRY_CAST(" + q + " AS DOUBLE)))",
      "count(*) FILTER (WHERE " + f + " AND TRY_CAST(" + q + " AS TIMESTAMP) IS NOT NULL)",
      "count(*) FILTER (WHERE " + f + " AND regexp_matches(" + q + ", '[a-zA-Z]'))",
      "count(*) FILTER (WHERE " + f + " AND regexp_matches(" + q + ", '^[0-9]+$'))",
      "count(*) FILTER (WHERE " + f + " AND regexp_matches(" + q + ", '^[^a-zA-Z0-9]+$'))",
      "count(*) FILTER (WHERE lower(" + q + ") IN (" + std::string(engine::PLACEHOLDER_LIST) + "))",
      "count(*) FILTER (WHERE " + f + " AND " + q + " <> trim(" + q + "))",
      "count(*) FILTER (WHERE " + f + " AND " + m + " <> '' AND isfinite(TRY_CAST(" + m + " AS DOUBLE)))",
      "count(*) FILTER (WHERE " + f + " AND (regexp_matches(" + q + ", " + v4 + ") OR (regexp_matches(" + q +
          ", '^[0-9a-fA-F:]{2,39}$') AND regexp_matches(" + q + ", ':') AND NOT regexp_matches(" + q + ", ':::'))))",
      "count(*) FILTER (WHERE " + f + " AND regexp_matches(" + q +
          R"(, '^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$'))"
          ")",
      "count(*) FILTER (WHERE " + f + " AND regexp_matches(" + q +
          ", '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'))",
  };
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < items.size(); ++i) sql += (i ? ", " : "") + items[i];
  return sql + " FROM " + relation;
}

// The rows are dropped, since only the time matters. A failed statement ends the run, so that an
// error cannot pass for a quick answer.
void must(engine::Connection& con, const std::string& sql) {
  auto rows = con.query(sql);
  if (!rows) die(rows.error());
}

// Works on a bare connection with no tab behind it. The store is opened before the clock starts,
// and the note, with the archetype and the bad count, is put together after it stops.
double inspect_ours(const fs::path& db, const std::string& col, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  auto found = commands::inspect_col_anomalies(*con, "data", col, false);
  const double ms = ms_since(t);
  if (!found) die(found.error().text);
  text = found->archetype + ", " + std::to_string(found->bad) + " bad";
  return ms;
}

// Runs the tally alone, so the ratio in the report shows what the inspection costs beyond its one
// statement. The unnamed parameter only keeps the signature like that of inspect_ours.
double inspect_hand(const fs::path& db, const std::string& col, std::string&) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  must(*con, tally_sql(col, "data"));
  return ms_since(t);
}

// A command with status polled beside it: text gets the slowest status answer and the progress seen.
double command_ours(const fs::path& db, long rows, bool sorted, const std::function<void(commands::AppState&)>& run,
                    std::string& text) {
  // The state is complete, its sorted view built, before the polling thread or the clock starts.
  auto st = state_over(db, rows, sorted);
  // Only this flag is shared while both threads run. The slowest time and the two counters are
  // written by the polling thread alone and read after join, so they need no lock.
  std::atomic<bool> done{false};
  double slowest = 0;
  std::uint64_t polls = 0, most = 0;
  std::thread poll([&] {
    while (!done.load()) {
      const auto t = Clock::now();
      auto out = commands::status(*st);
      // Failed status answers count towards the latency and the polls too; only the progress needs
      // a valid one.
      slowest = std::max(slowest, ms_since(t));
      ++polls;
      if (out)
        for (const auto& p : out->progress) most = std::max(most, p.done);
      // Sets the resolution of the figures: a command of 120 ms gets about three polls, at 0, 50
      // and 100 ms, so a short one may show little or no progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto t = Clock::now();
  run(*st);
  // Read before the thread is stopped, or the rest of its 50 ms sleep would be added to the
  // command's time.
  const double ms = ms_since(t);
  // Must come before join, since the thread leaves its loop only on this flag.
  done = true;
  poll.join();
  text = "status slowest " + std::to_string(static_cast<int>(slowest)) + " ms of " + std::to_string(polls) +
         " polls, progress seen up to " + std::to_string(most) + "%";
  return ms;
}

// The reasons of an e-mail column, written out.
std::string email_case(const std::string& q, bool ids) {
  // With `ids` the cases give short identifiers, otherwise the wording for people. The first
  // matching case wins, so an address with both outer blanks and a mailto: prefix is reported for
  // its blanks. The generated 'user1 at example' has no @ and becomes 'Missing @ symbol' in words
  // but 'invalid_email' as an identifier.
  const std::string ph = std::string(engine::PLACEHOLDER_LIST);
  if (ids)
    return "CASE WHEN " + q + " <> trim(" + q + ") THEN 'whitespace' WHEN lower(" + q +
           ") LIKE 'mailto:%' THEN 'mailto' WHEN lower(" + q + ") IN (" + ph +
           ", 'not-an-email') THEN 'placeholder' ELSE 'invalid_email' END";
  return "CASE WHEN " + q + " <> trim(" + q + ") THEN 'Untrimmed whitespace' WHEN lower(" + q +
         ") LIKE 'mailto:%' THEN 'mailto: prefix attached' WHEN lower(" + q +
         ") NOT LIKE '%@%' THEN 'Missing @ "
         "symbol' WHEN lower(" +
         q + ") NOT LIKE '%.%' THEN 'Missing domain extension' WHEN lower(" + q + ") IN (" + ph +
         ", 'not-an-email') THEN 'Placeholder text' ELSE 'Invalid email format' END";
}

// Runs the tally, the read of the bad rows and their count one after the other on a shared
// connection. The state, the relation and the condition are ready before the clock starts.
double bad_values_hand(const fs::path& db, long rows, bool sorted, std::string&) {
  auto st = state_over(db, rows, sorted);
  const commands::Relation rel = relation_of(*st);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  // The first argument is the column and the second the kind it is held to; the qty reference
  // below passes "qty" and "number".
  const std::string q = engine::quote_ident("email"), bad = engine::bad_condition("email", "email");
  const auto t = Clock::now();
  must(*con, tally_sql("email", rel.sql));
  // A row past the first 1,000 is enough to show that there are more, without reading them. Both
  // forms of the reason are worked out for each row returned, and a null cell is read as empty
  // text.
  must(*con, "SELECT " + rel.order + ", __rid, COALESCE(" + q + ", ''), " + email_case(q, false) + ", " +
                 email_case(q, true) + " FROM " + rel.sql + " WHERE " + bad + " ORDER BY " + rel.order + " LIMIT 1001");
  // A pass without the limit, because the read above stops at 1,001 rows and cannot give the
  // total.
  must(*con, "SELECT count(*) FROM " + rel.sql + " WHERE " + bad);
  return ms_since(t);
}

// Stands beside number_plan with two statements, the tally and the examples, both over the view's
// relation.
double number_plan_hand(const fs::path& db, long rows, bool sorted, std::string&) {
  auto st = state_over(db, rows, sorted);
  const commands::Relation rel = relation_of(*st);
  auto con = st->tabs.cur().conn->share();
  if (!con) die(con.error());
  const std::string q = engine::quote_ident("qty");
  const auto t = Clock::now();
  must(*con, tally_sql("qty", rel.sql));
  // A text that cannot be cast gives null, NOT leaves it null, and coalesce turns it into true, so
  // unreadable cells are kept. One whose money form is a finite number gives false and drops out.
  // Grouping by text then makes each example a distinct value, the most frequent first.
  must(*con, "SELECT COALESCE(" + q + ", ''), count(*) FROM " + rel.sql + " WHERE " +
                 engine::bad_condition("qty", "number") + " AND coalesce(NOT isfinite(TRY_CAST(zarnu_money_text(" + q +
                 ") AS DOUBLE)), true) GROUP BY 1 ORDER BY 2 DESC LIMIT 5");
  return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  // "plain" or "sorted" measures that view alone.
  const std::string views = argc > 3 ? argv[3] : "both";
  // The process number keeps two runs at the same time from sharing a store.
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-bad-values-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path db = dir / "store.db";
  {
    // Generating the rows in a child means that its memory and its open database are gone before
    // the measurements begin.
    auto made = bench::in_child([&](std::string&) {
      make_store(db, rows);
      return 0.0;
    });
    // Success returns 0.0, so a negative value can only mean that the child failed.
    if (made.value < 0) die("the row store");
  }
  std::printf("rows %ld, 20 columns, %d rounds after a warm-up\n", rows, rounds);
  for (const char* col : {"name", "email", "amount"}) {
    // The inspections read `data` directly and have no sorted form, so "sorted" skips them.
    if (views == "sorted") break;
    bench::report(std::string("inspection of ") + col, bench::alternate(
                                                    rounds, [&](std::string& t) { return inspect_ours(db, col, t); },
                                                    [&](std::string& t) { return inspect_hand(db, col, t); }));
  }
  for (bool sorted : {false, true}) {
    // "plain" keeps only the pass where sorted is false, "sorted" only the one where it is true,
    // and "both" keeps the two. Other words behave like "plain".
    if (views != "both" && (views == "sorted") != sorted) continue;
    const std::string view = sorted ? "sorted: " : "plain: ";
    bench::report(view + "bad_values of email", bench::alternate(
                                             rounds,
                                             [&](std::string& t) {
                                               return command_ours(
                                                   db, rows, sorted,
                                                   [](commands::AppState& st) {
                                                     auto out = commands::bad_values("email", std::nullopt, st);
                                                     if (!out) die(out.error().text);
                                                     // Makes sure the workload is the one meant: the
                                                     // reference reads up to 1,001 bad rows, and a ROWS
                                                     // of 1,000 would hold only 300.
                                                     if (!out->capped) die("the list was not cut");
                                                   },
                                                   t);
                                             },
                                             [&](std::string& t) { return bad_values_hand(db, rows, sorted, t); }));
    bench::report(view + "number_plan of qty", bench::alternate(
                                            rounds,
                                            [&](std::string& t) {
                                              return command_ours(
                                                  db, rows, sorted,
                                                  [](commands::AppState& st) {
                                                    auto out = commands::number_plan("qty", std::nullopt, st);
                                                    if (!out) die(out.error().text);
                                                    // Five examples need five different unreadable
                                                    // texts. The fifth, 'x', first appears in row 80, so
                                                    // a very small ROWS ends here.
                                                    if (out->examples.size() != 5) die("not five examples");
                                                  },
                                                  t);
                                            },
                                            [&](std::string& t) { return number_plan_hand(db, rows, sorted, t); }));
  }
  fs::remove_all(dir);
}
