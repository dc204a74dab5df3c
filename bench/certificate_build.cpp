// Times the certificate of a view against its parts run alone in the same run: openssl's digest of the source
// plus the view's row count. Then a second certificate (the digest cached), and how long status waits for the
// tabs mutex while a certificate hashes.
// Usage: bench_certificate_build [megabytes=1024] [rows=10000000]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "commands/bodies.hpp"
#include "commands/certificates.hpp"
#include "engine/database.hpp"
#include "view/paging.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

// Builds one block of exactly 1 MiB (1 << 20 bytes) of CSV rows in memory and writes it once per
// megabyte, so making the file costs little beyond the writes themselves.
void write_source(const fs::path& path, std::uint64_t megabytes) {
  std::string block;
  for (int i = 0; block.size() < (1u << 20); ++i)
    block += std::to_string(i) + ",north," + std::to_string(i * 7 % 1000) + ".25,2024-01-0" + std::to_string(i % 9 + 1) +
             "\n";
  // The loop overshoots, so the cut usually ends inside a row and the next block carries on that
  // line. The rows counted later come from the generated table, not from this file.
  block.resize(1u << 20);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t m = 0; m < megabytes; ++m) {
    // Only the first byte changes, cycling through the ten digits: block 12 starts with '2', as
    // block 2 does.
    block[0] = static_cast<char>('0' + m % 10);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

double seconds_of(const std::function<void()>& body) {
  const auto start = bench::Clock::now();
  body();
  return bench::ms_since(start) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000000;
  // The process id in the name keeps runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("zarnu-bench-certificate-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "source.csv";
  write_source(source, megabytes);

  auto con = engine::open_db(bench::env(), dir / "rows.duckdb");
  if (!con) bench::die(con.error());
  // Column a holds i % 7 as text, so the filter below drops one row in seven: of 10000000 rows,
  // 1428571 have a = '3' and 8571429 stay.
  if (auto ok = con->exec("CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS a, i::VARCHAR AS b, "
                          "md5(i::VARCHAR) AS c FROM range(" + std::to_string(rows) +
                          ") r(i); CREATE VIEW data AS SELECT * FROM t; CHECKPOINT;");
      !ok)
    bench::die(ok.error());

  commands::AppState st(bench::env());
  // Leaves the tab pushed below as the only one, which the uses of tabs[0] rely on.
  st.tabs.tabs.clear();
  commands::Tab tab;
  tab.number = 1;
  // The tab owns the connection from here on, and con must not be used again; the count takes its
  // own through share().
  tab.conn = std::move(*con);
  tab.headers = {"a", "b", "c"};
  // No ingest ran, so the load is marked done by hand, with the headers and row count of the table
  // made above.
  tab.load->value.state = commands::Ingest::Done{{"a", "b", "c"}, rows};
  tab.source = source;
  // Taken once write_source has finished, so both identities describe the complete file.
  tab.opened_identity = tab.source_identity = engine::source_identity(source);
  // A filter, so that the count reads every row.
  state::Op filter{state::Op::Filter{"a", "not_equals", "3"}};
  tab.timeline.apply(filter);
  st.tabs.tabs.push_back(std::move(tab));

  // The reference, alone: openssl's digest, then the count on a connection of the tab.
  const double openssl = seconds_of([&] {
    if (std::system(("openssl dgst -sha256 '" + source.string() + "' > /dev/null").c_str()) != 0)
      bench::die("openssl failed");
  });
  std::uint64_t counted = 0;
  const double count = seconds_of([&] {
    auto second = st.tabs.tabs[0].conn->share();
    if (!second) bench::die(second.error());
    auto n = view::count(*second, st.tabs.tabs[0].headers, st.tabs.tabs[0].timeline.view());
    if (!n) bench::die(n.error().text);
    counted = *n;
  });

  // Status alone, for comparison with status during the hash.
  std::vector<double> idle;
  for (int i = 0; i < 50; ++i) {
    const auto start = bench::Clock::now();
    (void)commands::status(st);
    idle.push_back(bench::ms_since(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Sorted so that the middle element serves as the median and the last as the maximum.
  std::sort(idle.begin(), idle.end());

  // The first certificate, with status polled meanwhile; then the second, the digest cached.
  std::atomic<bool> done{false};
  std::vector<double> waits;
  double first = 0;
  std::thread worker([&] {
    first = seconds_of([&] {
      auto c = commands::get_compliance_certificate(std::nullopt, st);
      if (!c) bench::die(c.error().text);
    });
    // Set after first has its value; main reads first only after the join.
    done = true;
  });
  // The worker times itself, so the up to 20 ms this loop may sleep past its end don't count
  // towards the first certificate.
  while (!done) {
    const auto start = bench::Clock::now();
    auto polled = commands::status(st);
    waits.push_back(bench::ms_since(start));
    (void)polled;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();
  const double second = seconds_of([&] {
    auto c = commands::get_compliance_certificate(std::nullopt, st);
    if (!c) bench::die(c.error().text);
  });

  std::sort(waits.begin(), waits.end());
  const double reference = openssl + count;
  std::printf("source %llu MB, view %llu of %llu rows\n", static_cast<unsigned long long>(megabytes),
              static_cast<unsigned long long>(counted), static_cast<unsigned long long>(rows));
  std::printf("openssl dgst %.2f s + count %.2f s = %.2f s\n", openssl, count, reference);
  std::printf("first certificate  %.2f s  ratio %.2f\n", first, first / reference);
  // What the second certificate costs beyond the bare count, in milliseconds; noise between the
  // two runs can make it negative.
  std::printf("second certificate %.3f s  over the count %.0f ms\n", second, (second - count) * 1000.0);
  std::printf("status alone: median %.2f ms, max %.2f ms\n", idle[idle.size() / 2], idle.back());
  // No poll happens if the worker ends before the loop's first check, hence the guards for an
  // empty list.
  std::printf("status while hashing: %zu polls, median %.2f ms, max %.2f ms\n", waits.size(),
              waits.empty() ? 0.0 : waits[waits.size() / 2], waits.empty() ? 0.0 : waits.back());
  // Drops the tab, and with it its connection to rows.duckdb, before the folder holding that
  // database is deleted.
  st.tabs.tabs.clear();
  fs::remove_all(dir);
  return 0;
}
