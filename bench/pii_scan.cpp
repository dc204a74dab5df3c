// Speed of the personal-data commands over a generated CSV opened as a user opens it (twenty columns: e-mail,
// phone, SSN, IBAN, name and birth-date columns among decoys), in one run:
//  1. scan_pii, never served from its cache, against the engine running the same sampling and then the same
//     finding statement, typed out, on a connection of its own; the two alternate, medians and fastest shown;
//  2. export_leaks answered from its cache;
//  3. status polled while an uncached leak check reads every row.
//   cmake --build build-release --target bench_pii_scan && build-release/bench/bench_pii_scan [ROWS=2000000] [ROUNDS=3]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "engine/connection.hpp"
#include "redact/column_kind.hpp"
#include "redact/findings.hpp"
#include "support.hpp"
#include "view/paging.hpp"
#include "view/rows.hpp"
#include "view/sampling.hpp"

using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

using bench::die;

// The order must match the fields of the format string in generate, since nothing else ties a name
// to its values. The finding pass also judges columns by name, so renaming one can change what is
// reported.
const std::vector<std::string> HEADERS = {
    "order_id", "email",  "notes",   "city",     "amount", "phone", "sku",  "status", "ssn",  "channel",
    "iban",     "region", "full_name", "currency", "weight", "dob",  "code", "flag",   "qty",  "ref"};

// Every value is computed from the row number, so the same row count gives the same file on each
// run. No field holds a comma or a quote, which is why nothing is escaped.
void generate(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t c = 0; c < HEADERS.size(); ++c) out << (c ? "," : "") << HEADERS[c];
  out << '\n';
  const char* first[] = {"Ada", "Alan", "Grace", "Edsger", "Barbara"};
  const char* last[] = {"Lovelace", "Turing", "Hopper", "Dijkstra", "Liskov"};
  const char* cities[] = {"Paris", "Lyon", "Nantes", "Lille"};
  char line[512];
  for (std::uint64_t i = 0; i < rows; ++i) {
    // Row 7, for example, gets Lille, 7.25, SSN 107-17-1007, Grace Turing and the birth date
    // 1957-08-17. Months stay within 01 to 09 and days within 10 to 19, so every date exists. The
    // returned length is what gets written, so a longer format must still fit the buffer.
    const int n = std::snprintf(
        line, sizeof line,
        "%010llu,user%llu@example.com,called about order %llu,%s,%llu.25,+33 1 %08llu,SKU-%llu,%s,%03llu-%02llu-%04llu,"
        "%s,GB82WEST1234569876%04llu,%s,%s %s,EUR,%llu.5,19%02llu-0%llu-1%llu,A%llu,%s,%llu,%llx\n",
        static_cast<unsigned long long>(i), static_cast<unsigned long long>(i % 100000),
        static_cast<unsigned long long>(i % 1000), cities[i % 4], static_cast<unsigned long long>(i % 100000),
        static_cast<unsigned long long>(i % 100000000), static_cast<unsigned long long>(i % 5000),
        i % 3 ? "open" : "closed", static_cast<unsigned long long>(100 + i % 600),
        static_cast<unsigned long long>(10 + i % 89), static_cast<unsigned long long>(1000 + i % 8999),
        i % 2 ? "web" : "shop", static_cast<unsigned long long>(i % 10000), i % 2 ? "north" : "south",
        first[i % 5], last[(i / 5) % 5], static_cast<unsigned long long>(i % 977),
        static_cast<unsigned long long>(50 + i % 50), static_cast<unsigned long long>(1 + i % 9),
        static_cast<unsigned long long>(i % 10), static_cast<unsigned long long>(i % 100), i % 2 ? "yes" : "no",
        static_cast<unsigned long long>(i % 40), static_cast<unsigned long long>(i * 2654435761u));
    out.write(line, n);
  }
}

// The finding statement over the view, typed out: no masks, so every column is a candidate.
std::string findings_by_hand(const std::vector<std::string>& cols, const std::string& view_sql) {
  const std::string pattern = engine::quote_literal(redact::PII_PATTERN);
  std::string sql = "SELECT ";
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const std::string q = engine::quote_ident(cols[c]);
    // A column with a telling name is reported as soon as one value holds an ASCII letter or
    // digit; any other column needs a value that matches the pattern.
    const bool by_name = redact::is_gdpr_column(cols[c]) || redact::is_hipaa_column(cols[c]);
    // bool_or skips NULLs and yields NULL when no row gives it a value, so coalesce turns an empty
    // or all-NULL column into false.
    sql += (c ? "," : "") + ("coalesce(bool_or(regexp_matches(CAST(" + q + " AS VARCHAR), " + pattern + ") OR (" +
                             (by_name ? "true" : "false") + " AND regexp_matches(CAST(" + q +
                             " AS VARCHAR), '[A-Za-z0-9]'))), false)");
  }
  return sql + " FROM (" + view_sql + ") AS privacy_rows";
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are positional: giving ROUNDS means giving ROWS first. ROUNDS must be at least 1,
  // because the summary takes the smallest of the recorded times.
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // The process id keeps two runs at the same time from writing over each other's file.
  const auto root = std::filesystem::temp_directory_path() / ("zarnu-bench-pii-scan-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const auto csv = root / "people.csv";
  auto t = Clock::now();
  generate(csv, rows);
  std::printf("%llu rows x %zu columns written in %.1f s\n", static_cast<unsigned long long>(rows), HEADERS.size(),
              ms_since(t) / 1000);

  commands::AppState st{bench::env()};
  t = Clock::now();
  if (auto opened = commands::start_open(csv.string(), st); !opened) die(opened.error().text);
  bench::settle();
  std::printf("loaded in %.1f s\n", ms_since(t) / 1000);

  // The reference's connection, inputs and statements, as the scan takes them.
  std::optional<engine::Connection> raw;
  std::vector<std::string> headers;
  std::string by_hand;
  {
    // Held only while the headers, the connection and the view's SQL are taken from the tab. The
    // timed reference later works from these copies and needs neither the lock nor the tab.
    std::lock_guard lock(st.mutex);
    commands::Tab& tab = st.tabs.cur();
    // Stops here if the load has not finished, since timings over part of the rows would mean
    // nothing.
    if (!commands::ingest_done(tab).first) die("not loaded");
    headers = tab.headers;
    auto con = commands::shared(tab);
    if (!con) die(con.error().text);
    raw = std::move(*con);
    auto sql = view::view_sql(headers, tab.timeline.view());
    if (!sql) die(sql.error());
    by_hand = findings_by_hand(headers, *sql);
  }

  std::vector<double> ours, reference;
  std::size_t kinds = 0;
  for (int round = 0; round < rounds; ++round) {
    // The clock is read before the result is checked and counted, so neither adds to the time.
    auto run_ours = [&] {
      auto start = Clock::now();
      auto plan = commands::scan_pii(st);
      ours.push_back(ms_since(start));
      if (!plan) die(plan.error().text);
      // Reset on each run, so the summary shows the last run's count and not a sum over the
      // rounds.
      kinds = 0;
      for (const auto& c : plan->columns) kinds += c.kind.has_value();
    };
    auto run_reference = [&] {
      auto start = Clock::now();
      // The generated row count serves as the table's size here, as each generated line is one
      // record.
      auto sampled = view::sample_spread_batch(*raw, headers, rows, 200);
      if (!sampled) die(sampled.error().text);
      if (auto found = raw->fetch(by_hand); !found) die(found.error().text);
      reference.push_back(ms_since(start));
    };
    // With the default three rounds scan_pii goes first in rounds 0 and 2, and the reference in
    // round 1.
    if (round % 2 == 0) {
      run_ours();
      run_reference();
    } else {
      run_reference();
      run_ours();
    }
  }
  const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("medians (fastest) of %d rounds\n", rounds);
  std::printf("scan_pii                      %8.1f ms (%8.1f ms)  %zu of %zu columns given a kind\n", median(ours),
              least(ours), kinds, headers.size());
  // The ratio divides one median by the other, and in brackets one fastest time by the other;
  // below 1 means scan_pii was quicker than the statements by hand.
  std::printf("sampling + finding by hand    %8.1f ms (%8.1f ms)  ratio %.3f (%.3f)\n", median(reference),
              least(reference), median(ours) / median(reference), least(ours) / least(reference));

  // The first check reads every row; the next ones are the cached list.
  t = Clock::now();
  if (auto leaks = commands::export_leaks(st); !leaks) die(leaks.error().text);
  const double uncached = ms_since(t);
  std::vector<double> cached;
  for (int i = 0; i < 50; ++i) {
    auto start = Clock::now();
    if (auto leaks = commands::export_leaks(st); !leaks) die(leaks.error().text);
    cached.push_back(ms_since(start));
  }
  std::printf("export_leaks uncached         %8.1f ms\n", uncached);
  // The maximum is shown beside the median because a single call that missed the cache would stand
  // out there and hardly move the median.
  std::printf("export_leaks cached, median   %8.3f ms (max %.3f ms over 50)\n", median(cached),
              *std::max_element(cached.begin(), cached.end()));

  // The same polls of the idle tab, then an uncached check again, status polled every 10 ms while it runs.
  std::vector<double> idle;
  // This baseline has to be taken before the check starts. With the pauses it lasts at least 850
  // ms.
  for (int i = 0; i < 85; ++i) {
    auto start = Clock::now();
    if (auto s = commands::status(st); !s) die(s.error().text);
    idle.push_back(ms_since(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(st.mutex);
    // Without this the check below would be answered from the list cached above and end almost at
    // once, leaving hardly any polls to measure.
    st.tabs.cur().leak_cache.reset();
  }
  // Set before the task starts, so the polling loop cannot find it false and leave early. It is
  // atomic because the task writes it while this thread reads it.
  std::atomic<bool> running{true};
  // The explicit launch policy matters: a deferred task would run only at get(), which comes after
  // the loop that waits for it. A failed check also clears the flag, and its result is reported on
  // the main thread.
  auto check = std::async(std::launch::async, [&] {
    auto leaks = commands::export_leaks(st);
    running = false;
    return leaks.has_value();
  });
  std::vector<double> polls;
  // A poll already under way when the check ends is still recorded, so the last sample may fall
  // partly outside it.
  while (running) {
    auto start = Clock::now();
    if (auto s = commands::status(st); !s) die(s.error().text);
    polls.push_back(ms_since(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!check.get()) die("the leak check");
  // Takes a copy, so sorting leaves the caller's samples in order. For the 85 idle polls the index
  // is 85 * 95 / 100 = 80, the 81st smallest. An empty list gives 0.
  const auto p95 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
  };
  std::printf("status during the check       %8.3f ms median, %.3f ms p95, %.3f ms max over %zu polls\n",
              median(polls), p95(polls), polls.empty() ? 0.0 : *std::max_element(polls.begin(), polls.end()),
              polls.size());
  std::printf("status of the idle tab        %8.3f ms median, %.3f ms p95, %.3f ms max over %zu polls\n",
              median(idle), p95(idle), *std::max_element(idle.begin(), idle.end()), idle.size());

  std::error_code ec;
  // The error_code overload does not throw on a file system error, so a failed clean-up cannot
  // spoil a run whose figures are already printed.
  std::filesystem::remove_all(root, ec);
}
