// Speed of the personal-data checks. redact::export_findings over a generated row store of text columns,
// against the same aggregate statement typed out and run straight on the engine, and a plain scan that reads
// every value of the same columns, all in the same run (the order alternates; medians and the fastest round shown). Then
// redact::detect_named_column over 200 samples for each of 1,000 columns.
//   cmake --build build-release --target bench_pii && build-release/bench/bench_pii [ROWS=10000000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "redact/column_kind.hpp"
#include "redact/findings.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

// Twenty text columns, a few of them personal, the rest what a sales or support file holds besides.
const std::vector<std::pair<std::string, std::string>> COLUMNS = {
    {"order_id", "lpad(i::VARCHAR, 10, '0')"},
    {"customer_email", "'user' || (i % 100000) || '@example.com'"},
    {"notes", "'called about order ' || (i % 1000) || ', will ring back'"},
    {"city", "['Paris', 'Lyon', 'Nantes', 'Lille'][i % 4 + 1]"},
    {"amount", "((i % 100000) / 100.0)::VARCHAR"},
    {"day", "strftime(DATE '2020-01-01' + (i % 2000)::INTEGER, '%Y-%m-%d')"},
    {"sku", "'SKU-' || (i % 5000)"},
    {"status", "['open', 'closed', 'pending'][i % 3 + 1]"},
    {"qty", "(i % 40)::VARCHAR"},
    {"channel", "['web', 'shop', 'phone'][i % 3 + 1]"},
    {"rep", "['Ada Lovelace', 'Alan Turing', 'Grace Hopper'][i % 3 + 1]"},
    {"region", "['north', 'south', 'east', 'west'][i % 4 + 1]"},
    {"device_ip", "'10.' || (i // 65536 % 256) || '.' || (i // 256 % 256) || '.' || (i % 256)"},
    {"comment", "CASE WHEN i % 1000 = 7 THEN 'late delivery' ELSE '' END"},
    {"currency", "['EUR', 'USD', 'GBP'][i % 3 + 1]"},
    {"ref", "md5(i::VARCHAR)[1:12]"},
    {"weight", "((i % 977) / 10.0)::VARCHAR"},
    {"code", "'A' || (i % 100)"},
    {"flag", "['yes', 'no'][i % 2 + 1]"},
    {"contact_phone", "'+33 1 ' || lpad((i % 100000000)::VARCHAR, 8, '0')"},
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The aggregate the finding pass runs for this table with no masks, typed out.
std::string findings_by_hand() {
  const std::string pattern = engine::quote_literal(redact::PII_PATTERN);
  std::string sql = "SELECT ";
  for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
    const std::string q = engine::quote_ident(COLUMNS[c].first);
    const bool by_name = redact::is_gdpr_column(COLUMNS[c].first) || redact::is_hipaa_column(COLUMNS[c].first);
    sql += (c ? "," : "") + ("coalesce(bool_or(regexp_matches(CAST(" + q + " AS VARCHAR), " + pattern + ") OR (" +
                             (by_name ? "true" : "false") + " AND regexp_matches(CAST(" + q +
                             " AS VARCHAR), '[A-Za-z0-9]'))), false)");
  }
  return sql + " FROM (SELECT * FROM data\n) AS privacy_rows";
}

// Every value of every column read once.
std::string plain_scan() {
  std::string sql = "SELECT ";
  for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
    sql += (c ? ", " : "") + ("sum(length(" + engine::quote_ident(COLUMNS[c].first) + "))");
  }
  return sql + " FROM data";
}

void bench_findings(long rows) {
  auto config = engine::offline_config();
  check(config.has_value(), "config");
  auto opened = engine::open_database(":memory:", *config);
  check(opened.has_value(), "open");
  engine::Connection con = std::move(*opened);
  check(engine::no_network(con).has_value(), "offline");

  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("zarnu-bench-pii-" + std::to_string(getpid()) + ".parquet");
  std::string select = "SELECT i AS __rid";
  for (const auto& [name, expr] : COLUMNS) select += ", CAST(" + expr + " AS VARCHAR) AS " + engine::quote_ident(name);
  auto t = Clock::now();
  check(con.exec("COPY (" + select + " FROM range(" + std::to_string(rows) + ") t(i)) TO " +
                 engine::quote_literal(store.string()) + " (FORMAT PARQUET)")
            .has_value(),
        "writing the row store");
  check(con.exec("CREATE VIEW data AS SELECT * FROM read_parquet(" + engine::quote_literal(store.string()) + ")")
            .has_value(),
        "the data view");
  std::printf("%ld rows, %zu text columns written in %.1f s\n", rows, COLUMNS.size(), seconds_since(t));

  const std::string by_hand = findings_by_hand();
  const std::string scan = plain_scan();
  std::vector<double> ours, hand, plain;
  std::size_t found = 0;
  // The order changes every round, so neither side always runs on a warmer cache or a quieter machine.
  for (int round = 0; round < 5; ++round) {
    auto run_ours = [&] {
      auto start = Clock::now();
      auto findings = redact::export_findings(con, "SELECT * FROM data", {});
      ours.push_back(seconds_since(start));
      check(findings.has_value(), "export_findings");
      found = findings->size();
    };
    auto run_hand = [&] {
      auto start = Clock::now();
      check(con.fetch(by_hand).has_value(), "the statement by hand");
      hand.push_back(seconds_since(start));
    };
    if (round % 2 == 0) {
      run_ours();
      run_hand();
    } else {
      run_hand();
      run_ours();
    }
    t = Clock::now();
    check(con.fetch(scan).has_value(), "the plain scan");
    plain.push_back(seconds_since(t));
  }
  std::filesystem::remove(store);
  const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("medians (fastest) of 5 rounds\n");
  std::printf("export_findings     %.2f s (%.2f s)  %zu of %zu columns reported\n", median(ours), least(ours), found,
              COLUMNS.size());
  std::printf("same SELECT by hand %.2f s (%.2f s)  ratio %.3f (%.3f)\n", median(hand), least(hand),
              median(ours) / median(hand), least(ours) / least(hand));
  std::printf("plain scan          %.2f s (%.2f s)  ratio %.2f (%.2f)\n", median(plain), least(plain),
              median(ours) / median(plain), least(ours) / least(plain));
}

void bench_columns() {
  // Each column's samples mix several shapes, so every test runs to its end on some of them.
  const std::vector<std::string> shapes = {
      "ada@example.com", "202-555-0143",    "Ada Lovelace", "10 Downing Street", "1980-04-12", "4111 1111 1111 1111",
      "GB82 WEST 1234 5698 7654 32", "10.0.0.1", "2001:db8::1", "00:1a:2b:3c:4d:5e", "12.50", "open", "",
      "AB 12 34 56 C", "US0378331005", "note about the order"};
  std::vector<std::vector<std::string>> columns(1000);
  std::vector<std::string> names(1000);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    names[c] = std::vector<std::string>{"Customer name", "Notes", "Date of birth", "Amount", "Device"}[c % 5];
    // Most columns hold no e-mail, so the decision reads every sample through every test.
    for (std::size_t s = 0; s < 200; ++s) columns[c].push_back(shapes[1 + (c + s * 7) % (shapes.size() - 1)]);
  }
  std::vector<double> times;
  std::size_t decided = 0;
  for (int round = 0; round < 5; ++round) {
    decided = 0;
    auto t = Clock::now();
    for (std::size_t c = 0; c < columns.size(); ++c) decided += redact::detect_named_column(names[c], columns[c]).has_value();
    times.push_back(seconds_since(t));
  }
  std::printf("detect_named_column 1,000 columns x 200 samples: %.1f ms (%zu columns given a kind)\n",
              median(times) * 1000, decided);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  bench_columns();
  bench_findings(rows);
}
