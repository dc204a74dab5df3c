// The ask families' cost over a generated store of 10,000,000 rows and 20 columns (money text, numbers with a
// few "n/a", padded text and repeated rows): `tidy_steps` beside the engine running the same two statements by
// hand, and a chart answer's table (`chart_table`) beside `group_by` alone on the same view. Each side runs in a
// child of its own, alternating, the first round left out as warm-up; medians shown. Last, the width of the tidy
// statements with 400 columns.
//   cmake --build build-release --target bench_ask_families && build-release/bench/bench_ask_families [ROUNDS=3]
//   [ROWS=10000000]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "commands/ask_families.hpp"
#include "commands/tidy.hpp"
#include "commands/view.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "support.hpp"
#include "view/value_counts.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::ms_since;

namespace {

// One row in a hundred repeats the row before it; every column is made from that row's number.
void make_store(const fs::path& db, long rows) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) bench::die(con.error());
  // Here i numbers the row and k the values. At k = 97 the name is padded, ' name 558713', and at
  // k = 1000 the qty is 'n/a'; over ten million rows that makes 10,000 unreadable counts.
  std::string select =
      "SELECT i::BIGINT AS __rid, '$' || ((k * 7919) % 1000003)::VARCHAR || '.50' AS amount, "
      "CASE WHEN k % 97 = 0 THEN ' name ' ELSE 'name ' END || ((k * 104729) % 600000) AS name, "
      "CASE WHEN k % 1000 = 0 THEN 'n/a' ELSE ((k * 31) % 1000)::VARCHAR END AS qty, "
      "strftime(DATE '2000-01-01' + (k % 9000)::INTEGER, '%Y-%m-%d') AS day, "
      "['Paris', 'Lyon', 'Nantes', 'Lille', 'Brest'][k % 5 + 1] AS city";
  // The names c5 to c19 must agree with bench::twenty_headers. Lengths run from 4 to 12
  // characters: c5 takes 4 + 5 = 9 of the hash, c9 only 4.
  for (int c = 5; c < 20; ++c)
    select += ", md5((k * " + std::to_string(c + 3) + ")::VARCHAR)[1:" + std::to_string(4 + c % 9) + "] AS c" +
              std::to_string(c);
  // Row 99 gets k = 98 and so equals row 98 in each column but __rid.
  if (!con->exec("CREATE TABLE t AS " + select + " FROM (SELECT i, CASE WHEN i % 100 = 99 THEN i - 1 ELSE i END AS k " +
                 "FROM range(" + std::to_string(rows) + ") r(i)); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;"))
    bench::die("making the row store");
}

// The classification is written out by hand, so that the command and the reference start from the
// same one. With number_cols left empty, only day escapes the whitespace check in tidy_sql.
engine::ColumnKinds kinds() {
  engine::ColumnKinds out;
  out.money_cols = {"amount"};
  out.mostly_cols = {"qty"};
  out.date_cols = {"day"};
  return out;
}

std::unique_ptr<commands::AppState> state_of(const fs::path& db, long rows) {
  auto st = bench::analysed_state(db, bench::twenty_headers(), rows, std::nullopt);
  st->tabs.tabs[0].kinds->value = kinds();
  return st;
}

// Takes the state's mutex itself, so the chart reference below calls it before taking its own
// lock. The text is returned by value and stays usable once the lock is gone.
std::string relation_of(commands::AppState& st) {
  std::lock_guard lock(st.mutex);
  auto rel = commands::view_relation(st.tabs.cur());
  if (!rel) bench::die(rel.error().text);
  return rel->sql;
}

// The two statements the checklist runs, written out again for the reference.
std::pair<std::string, std::string> tidy_sql(const std::vector<std::string>& columns, const engine::ColumnKinds& k,
                                             const std::string& relation) {
  // The three places take the column, the column again and its money form: a cell counts when it
  // is not empty and reads as a number neither way, such as 'n/a'.
  const std::string junk =
      "count(*) FILTER (WHERE {} <> '' AND TRY_CAST({} AS DOUBLE) IS NULL AND TRY_CAST({} AS DOUBLE) IS NULL)";
  std::string counts, quoted;
  const auto add = [&](const std::string& e) { counts += (counts.empty() ? "" : ", ") + e; };
  for (const auto& c : columns) {
    const std::string q = engine::quote_ident(c), m = engine::money_sql(q);
    quoted += (quoted.empty() ? "" : ", ") + q;
    if (k.money_cols.contains(c)) {
      // Counts cells that fail as a plain number but read as one through the money form, such as
      // '$7919.50'.
      add(engine::fill_in(
          "count(*) FILTER (WHERE TRY_CAST({} AS DOUBLE) IS NULL AND TRY_CAST({} AS DOUBLE) IS NOT NULL)", {q, m}));
      add(engine::fill_in(junk, {q, q, m}));
    }
    if (k.mostly_cols.contains(c)) add(engine::fill_in(junk, {q, q, m}));
    // For the generated store this gives 19 whitespace counts, which with two for amount and one
    // for qty make 22 expressions in a single scan.
    if (!k.number_cols.contains(c) && !k.date_cols.contains(c))
      add(engine::fill_in("count(*) FILTER (WHERE {} <> trim({}))", {q, q}));
  }
  // Surplus rows are the total less the distinct ones: 100 generated rows hold 99 distinct ones,
  // so the answer is 1. __rid must stay out of the columns, or no two rows would be equal.
  return {"SELECT " + counts + " FROM " + relation,
          engine::fill_in("SELECT count(*) - (SELECT count(*) FROM (SELECT DISTINCT {} FROM {})) FROM {}",
                          {quoted, relation, relation})};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const long rows = argc > 2 ? std::atol(argv[2]) : 10'000'000;
  const fs::path dir = fs::temp_directory_path() / "zarnu-bench-ask-families";
  // A store left by an interrupted run has to go first, since CREATE TABLE t would fail on it.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path db = dir / "store.duckdb";
  make_store(db, rows);

  auto tidy = bench::alternate(
      rounds,
      [&](std::string& text) {
        // Opening the store and setting the kinds happen before the clock starts, on both sides.
        auto st = state_of(db, rows);
        const auto t = Clock::now();
        // The 1 is the tab number that analysed_state assigns.
        auto steps = commands::tidy_steps(*st, 1);
        if (!steps) bench::die(steps.error().text);
        const double ms = ms_since(t);
        text = std::to_string(steps->size()) + " steps";
        for (const auto& step : *steps) text += "; " + step.say;
        return ms;
      },
      [&](std::string& text) {
        auto st = state_of(db, rows);
        const std::string rel = relation_of(*st);
        auto con = st->tabs.cur().conn->share();
        if (!con) bench::die(con.error());
        // The statements are composed before the clock starts, so the reference time is that of
        // the two queries alone.
        const auto [counts, duplicates] = tidy_sql(bench::twenty_headers(), kinds(), rel);
        const auto t = Clock::now();
        if (!con->query(counts) || !con->query(duplicates)) bench::die("by hand");
        text = "by hand";
        return ms_since(t);
      });
  bench::report("tidy_steps, 20 columns", tidy);
  std::printf("  %s\n", tidy.ours_text.c_str());

  const nl::ChartReq chart{"city", std::string("amount"), "sum", "bar", std::nullopt};
  auto table = bench::alternate(
      rounds,
      [&](std::string& text) {
        auto st = state_of(db, rows);
        // chart_table is given the tab and not the state, so the lock is held here around the
        // call, and taken before the clock starts.
        std::lock_guard lock(st->mutex);
        const auto t = Clock::now();
        auto out = commands::chart_table(st->tabs.cur(), chart);
        if (!out) bench::die("no table");
        const double ms = ms_since(t);
        text = std::to_string(out->first.rows.size()) + " rows";
        return ms;
      },
      [&](std::string& text) {
        auto st = state_of(db, rows);
        const std::string rel = relation_of(*st);
        std::lock_guard lock(st->mutex);
        const auto t = Clock::now();
        // Groups the same relation by the same column, measure and aggregate as the chart request,
        // so the difference in time is what chart_table adds.
        auto groups = view::group_by(*st->tabs.cur().conn, rel, "city", std::string("amount"), "sum", 200);
        if (!groups) bench::die(groups.error().text);
        text = "group_by";
        return ms_since(t);
      });
  bench::report("chart_table, sum of amount by city", table);

  std::vector<std::string> wide;
  engine::ColumnKinds all;
  // Each column sits in both sets and so gets four expressions, two for money, one for mostly and
  // one for whitespace: 1,600 for 400 columns. The statements are only measured for length, never
  // run.
  for (int c = 0; c < static_cast<int>(commands::TIDY_COLUMNS); ++c) {
    wide.push_back("column number " + std::to_string(c));
    all.money_cols.insert(wide.back());
    all.mostly_cols.insert(wide.back());
  }
  const auto [counts, duplicates] = tidy_sql(wide, all, "(SELECT * FROM data) v");
  std::printf("400 columns, every check: counting statement %zu bytes, duplicate statement %zu bytes\n", counts.size(),
              duplicates.size());
  fs::remove_all(dir);
  return 0;
}
