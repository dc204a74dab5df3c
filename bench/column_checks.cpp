// Speed of the column checks over a generated row store: engine::column_kinds and engine::anomaly_counts_in,
// each against the same statements typed out by hand for this table and run straight on the engine, in the
// same run. Rounds alternate and the median is shown, with how many statements ran and how many read every row.
//   cmake --build build-rel --target bench_column_checks && build-rel/bench/bench_column_checks [ROWS=10000000]
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/anomalies.hpp"
#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"
#include "support.hpp"

using namespace zarnu::engine;
using Clock = std::chrono::steady_clock;

namespace {

// One column of each kind the checks tell apart.
const std::vector<std::pair<std::string, std::string>> COLUMNS = {
    {"amount_plain", "i % 100000"},
    {"account_id", "lpad((i % 1000000)::VARCHAR, 8, '0')"},
    {"day", "strftime(DATE '2020-01-01' + (i % 2000)::INTEGER, '%Y-%m-%d')"},
    {"stamp", "strftime(TIMESTAMP '2020-01-01' + to_seconds(i % 86400000), '%Y-%m-%d %H:%M:%S')"},
    {"price", "['$', '-€', '£'][i % 3 + 1] || format('{:,}', i % 5000000) || '.50'"},
    {"mostly", "CASE WHEN i % 1000 = 7 THEN 'n/a' ELSE (i % 977)::VARCHAR END"},
    {"note", "'note ' || (i % 1000) || ' for the client'"},
    {"email", "'user' || (i % 100000) || '@example.com'"},
    {"ip", "'10.' || (i // 65536 % 256) || '.' || (i // 256 % 256) || '.' || (i % 256)"},
    {"uuid",
     "md5(i::VARCHAR)[1:8] || '-' || md5(i::VARCHAR)[9:4] || '-4' || md5(i::VARCHAR)[13:3] || '-a' || "
     "md5(i::VARCHAR)[16:3] || '-' || md5(i::VARCHAR)[19:12]"},
    {"sparse", "CASE WHEN i % 100 = 0 THEN (i % 713)::VARCHAR END"},
    {"qty", "(i % 40)::VARCHAR"},
    {"rate", "((i % 1000) / 8.0)::VARCHAR"},
    {"city", "['Paris', 'Lyon', 'Nantes', 'Lille'][i % 4 + 1]"},
    {"code", "'A' || (i % 100)"},
    {"flag", "['yes', 'no'][i % 2 + 1]"},
};

// Reads the monotonic clock, so a change of the system time during a run can't bend a figure.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Ends the whole process with status 1 at the first failure, so no figure is reported for a
// statement that didn't run.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

// q must already be a quoted identifier. The result is a bare chain of ANDs, so callers may join
// more to it with AND, but must put parentheses round anything that may hold an OR.
std::string nn(const std::string& q) {
  return q + " IS NOT NULL AND " + q + " <> ''";
}

// "SELECT items FROM relation" over the named columns, with each column's items.
std::string statement(const std::vector<std::string>& cols, const std::string& relation,
                      const std::function<std::vector<std::string>(const std::string& q)>& items) {
  // All columns share one SELECT, so the relation is named once however many counts are asked.
  // Column a with two items and column b with one give "SELECT a1, a2, b1 FROM data".
  std::string sql = "SELECT ";
  bool first = true;
  for (const std::string& col : cols)
    for (const std::string& item : items(quote_ident(col))) {
      sql += (first ? "" : ", ") + item;
      first = false;
    }
  return sql + " FROM " + relation;
}

// Turns one predicate into one count per column. With all set it counts the filled cells that fail
// the predicate, so 0 means no cell spoke against it; without it, the cells that match. The list
// holds exactly one statement, which is why callers take [0].
std::vector<std::string> wrapped(const std::vector<std::string>& cols, const std::string& relation,
                                 std::string (*pred)(std::string_view), bool all) {
  return {statement(cols, relation, [&](const std::string& q) {
    return std::vector<std::string>{"count(*) FILTER (WHERE " + nn(q) + " AND " +
                                    (all ? "NOT (" + pred(q) + ")" : "(" + pred(q) + ")") + ")"};
  })};
}

// The statements the kind decision takes for this table, typed out.
std::vector<std::string> kinds_by_hand() {
  // A column added to COLUMNS joins the first statement by itself, but has to be placed by hand in
  // the later ones.
  std::vector<std::string> all;
  for (const auto& col : COLUMNS) all.push_back(col.first);
  // The word LIMIT matters beyond the sample: logged() takes a statement without it as one that
  // reads every row.
  const std::string sample = "(SELECT * FROM data LIMIT 2000)";
  // account_id would cast to a number too, yet it is in neither list: its cells are padded to 8
  // digits, as 42 to 00000042, and only the first statement counts it.
  const std::vector<std::string> numbers = {"amount_plain", "sparse", "qty", "rate"};
  const std::vector<std::string> mixed = {"day", "stamp", "price", "mostly", "note", "email",
                                          "ip",  "uuid",  "city",  "code",   "flag"};
  std::vector<std::string> out;
  // TRY_CAST gives NULL where a plain cast would stop the statement, so a cell such as 'n/a' is
  // simply counted. In the column mostly that is one cell per 1000 rows.
  out.push_back(statement(all, "data", [](const std::string& q) {
    return std::vector<std::string>{"count(*) FILTER (WHERE " + nn(q) + ")",
                                    "count(*) FILTER (WHERE " + nn(q) + " AND TRY_CAST(" + q + " AS DOUBLE) IS NULL)"};
  }));
  out.push_back(wrapped(numbers, sample, safe_number_pred, true)[0]);
  out.push_back(wrapped(numbers, "data", safe_number_pred, true)[0]);
  // Eleven columns are tried as dates on the sample, but just day and stamp go on to the full
  // read. The time-of-day test then narrows those two to stamp in the same way.
  out.push_back(wrapped(mixed, sample, date_pred, true)[0]);
  out.push_back(wrapped({"day", "stamp"}, "data", date_pred, true)[0]);
  out.push_back(wrapped({"day", "stamp"}, sample, time_of_day_pred, true)[0]);
  out.push_back(wrapped({"stamp"}, "data", time_of_day_pred, true)[0]);
  // The nine columns that are neither numbers nor dates. Rows 0, 1 and 2 of price read $0.50,
  // -€1.50 and £2.50.
  out.push_back(statement(
      {"price", "mostly", "note", "email", "ip", "uuid", "city", "code", "flag"}, "data", [](const std::string& q) {
        return std::vector<std::string>{"count(*) FILTER (WHERE " + nn(q) + ")",
                                        "count(*) FILTER (WHERE " + nn(q) + " AND (" + money_number_pred(q) + "))"};
      }));
  // The one call without all: here the matching cells are counted. It brings the list to nine
  // statements, three of them over the sample.
  out.push_back(wrapped({"price", "mostly"}, "data", currency_mark_pred, false)[0]);
  return out;
}

// The statements of the stray counts for this table: the sample tallies, then the counts each kind needs.
std::vector<std::string> strays_by_hand() {
  std::vector<std::string> all;
  for (const auto& col : COLUMNS) all.push_back(col.first);
  // This prefix is 7 characters long, so size() > 7 below means that an item is already in.
  // Another prefix would need another number.
  std::string sample = "SELECT ";
  for (std::size_t c = 0; c < all.size(); ++c)
    for (const std::string& item : anomaly_parts(all[c])) sample += (sample.size() > 7 ? ", " : "") + item;
  sample += " FROM (SELECT * FROM data LIMIT 50000)";
  // Item positions in a tally: 5 digits, 6 bad, 2 numbers, 7 money, 3 dates, 8 ip, 9 email, 10 uuid.
  const auto needs = [](const std::string& col) -> std::vector<int> {
    if (col == "day" || col == "stamp") return {3};
    if (col == "note" || col == "city" || col == "code" || col == "flag") return {5, 6};
    if (col == "email") return {9};
    if (col == "ip") return {8};
    if (col == "uuid") return {10};
    // Left for this case are amount_plain, account_id, price, mostly, sparse, qty and rate.
    return {2, 7};
  };
  std::string strays = "SELECT ";
  for (std::size_t c = 0; c < all.size(); ++c) {
    const auto parts = anomaly_parts(all[c]);
    // Items 0 and 1 are taken for every column, then those needs() names: note gives items 0, 1, 5
    // and 6, and ip gives 0, 1 and 8.
    strays += (c ? ", " : "") + parts[0] + ", " + parts[1];
    for (int k : needs(all[c])) strays += ", " + parts[k];
  }
  strays += " FROM data";
  return {sample, strays};
}

double run_by_hand(Connection& con, const std::vector<std::string>& sql) {
  auto t = Clock::now();
  for (const std::string& s : sql) check(con.fetch(s).has_value(), s.substr(0, 200));
  return seconds_since(t);
}

using zarnu::bench::median;

// The count statements logged since the last call, and how many of them read every row.
std::pair<std::size_t, std::size_t> logged(Connection& con) {
  // This query starts with SELECT and holds count(*) itself, so the last condition keeps it out of
  // its own tally.
  auto rows = con.query(
      "SELECT count(*), count(*) FILTER (WHERE message NOT LIKE '%LIMIT%') FROM duckdb_logs WHERE type = "
      "'QueryLog' AND message LIKE 'SELECT %count(*)%' AND message NOT LIKE '%duckdb_logs%'");
  check(rows.has_value(), "reading the statement log");
  // Emptying the log after the read is what limits the next call to the statements that follow
  // this one.
  check(con.exec("CALL truncate_duckdb_logs()").has_value(), "clearing the statement log");
  return {std::stoul(*rows->cells[0][0]), std::stoul(*rows->cells[0][1])};
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  auto config = offline_config();
  check(config.has_value(), "config");
  auto opened = open_database(":memory:", *config);
  check(opened.has_value(), "open");
  Connection con = std::move(*opened);
  check(no_network(con).has_value(), "offline");

  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("zarnu-bench-checks-" + std::to_string(getpid()) + ".parquet");
  std::string select = "SELECT ";
  for (std::size_t c = 0; c < COLUMNS.size(); ++c)
    select += (c ? ", " : "") + ("CAST(" + COLUMNS[c].second + " AS VARCHAR) AS " + quote_ident(COLUMNS[c].first));
  auto t = Clock::now();
  // range() supplies the i of the COLUMNS expressions, from 0 to rows - 1, so the same row count
  // gives the same data.
  check(con.exec("COPY (" + select + " FROM range(" + std::to_string(rows) + ") t(i)) TO " +
                 quote_literal(store.string()) + " (FORMAT PARQUET)")
            .has_value(),
        "writing the row store");
  // A view, so each statement on data reads the Parquet file again. EXCLUDE keeps file_row_number
  // from appearing a second time beside __rid.
  check(con.exec("CREATE VIEW data AS SELECT file_row_number AS __rid, COLUMNS(* EXCLUDE (file_row_number)) FROM "
                 "read_parquet(" +
                 quote_literal(store.string()) + ", file_row_number=true)")
            .has_value(),
        "the data view");
  std::printf("%ld rows, %zu columns written in %.1f s\n", rows, COLUMNS.size(), seconds_since(t));

  std::vector<std::string> names;
  for (const auto& col : COLUMNS) names.push_back(col.first);
  // Built ahead of the rounds, so the by-hand figures hold no time for putting the SQL together.
  const auto kinds_sql = kinds_by_hand();
  const auto strays_sql = strays_by_hand();
  check(con.exec("CALL enable_logging('QueryLog')").has_value(), "logging");
  // Called for its clearing alone: the first round starts from an empty log.
  logged(con);

  std::vector<double> kinds_ours, kinds_hand, strays_ours, strays_hand;
  // Overwritten in each round, so the report shows the counts of the last one.
  std::pair<std::size_t, std::size_t> kinds_count, strays_count, kinds_hand_count, strays_hand_count;
  for (int round = 0; round < 3; ++round) {
    t = Clock::now();
    auto kinds = column_kinds(con, names);
    // The time is taken before logged() runs, whose own queries would otherwise be part of the
    // figure.
    kinds_ours.push_back(seconds_since(t));
    check(kinds.has_value(), "column_kinds");
    kinds_count = logged(con);
    if (round == 0)
      std::printf("kinds: %zu numbers, %zu dates, %zu timestamps, %zu money, %zu identifiers, %zu mostly\n",
                  kinds->number_cols.size(), kinds->date_cols.size(), kinds->timestamp_cols.size(),
                  kinds->money_cols.size(), kinds->id_cols.size(), kinds->mostly_cols.size());
    kinds_hand.push_back(run_by_hand(con, kinds_sql));
    // Without this call the by-hand statements would be added to the tally of anomaly_counts_in
    // below.
    kinds_hand_count = logged(con);

    t = Clock::now();
    auto counts = anomaly_counts_in(con, names, "data");
    strays_ours.push_back(seconds_since(t));
    check(counts.has_value(), "anomaly_counts_in");
    strays_count = logged(con);
    if (round == 0) {
      std::printf("rogue columns:");
      for (const NumCount& c : rogue_columns(*counts))
        std::printf(" %s (%llu)", c.col.c_str(), (unsigned long long)c.strays);
      std::printf("\n");
    }
    strays_hand.push_back(run_by_hand(con, strays_sql));
    strays_hand_count = logged(con);
  }
  // The view reads this file, so it has to stay until the last round is over.
  std::filesystem::remove(store);

  const auto report = [](const char* what, const std::vector<double>& ours, const std::vector<double>& hand,
                         std::pair<std::size_t, std::size_t> n, std::pair<std::size_t, std::size_t> hand_n) {
    // The ratio is ours over by hand: 1.200 means a fifth slower than the typed statements.
    std::printf("%-18s %7.3f s  by hand %7.3f s  ratio %.3f  statements %zu (%zu read every row), by hand %zu (%zu)\n",
                what, median(ours), median(hand), median(ours) / median(hand), n.first, n.second, hand_n.first,
                hand_n.second);
  };
  report("column_kinds", kinds_ours, kinds_hand, kinds_count, kinds_hand_count);
  report("anomaly_counts_in", strays_ours, strays_hand, strays_count, strays_hand_count);
  return 0;
}
