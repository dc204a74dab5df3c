// Times counting the cells a replace would change through the preview command against the engine running the
// same count query on its own connection, over a generated file, the routes alternating in one process; then
// how soon a cancel sent during the count makes the preview answer "cancelled".
// Usage: bench_preview_change [rows=10000000] [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "engine/database.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;

// The rows depend only on their number, so two runs with the same count write the same bytes.
// Region goes round the five names by i % 5, starting at "north", so rows 0, 5, 10 and so on hold
// the text that the replace in main looks for: 1,000 rows give 200 such cells.
void generate(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,amount,region\n";
  const char* regions[] = {"north", "south", "east", "west", "centre"};
  std::string row;
  for (std::uint64_t i = 0; i < rows; ++i) {
    // The product is taken in 64 bits and cut to 0..100002, which scatters the amounts. Row 1
    // gives 2654435761 % 100003 = 56132 and is written as "1,name 1,56132,south".
    row = std::to_string(i) + ",name " + std::to_string(i % 9973) + "," + std::to_string((i * 2654435761u) % 100003) +
          "," + regions[i % 5] + "\n";
    out << row;
  }
}


// The preview's count query, written out from the view's own SQL pieces.
std::string count_sql(const std::vector<std::string>& cols, const state::View& view, const state::Op& step) {
  // The step goes onto a clone, so the caller's view stays as it was. Both versions are needed
  // below: the rows come from the view without the step, and the extra column takes its value from
  // the view with it.
  state::View after = view.clone();
  after.transforms.push_back(step);
  // The entry holds a pointer to the local view, which therefore has to live until rows_sql_with
  // has written the SQL text. Each row then carries the old region beside the new one, named
  // __ac0.
  std::vector<view::ColumnValue> values{{"__ac0", "region", true, &after}};
  auto rows = view::rows_sql_with(cols, view, {}, values);
  if (!rows) std::abort();
  // IS DISTINCT FROM treats a null against a text as a change and two nulls as equal. A plain <>
  // would yield null there, and the filter would leave such a row out of the count.
  return "SELECT count(*) FILTER (WHERE \"__ac0\" IS DISTINCT FROM \"region\") FROM (" + *rows + ") t";
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto folder = std::filesystem::temp_directory_path() / "zarnu-bench-preview";
  std::filesystem::create_directories(folder);
  // Set before the application state is built, so that whatever reads the variable from then on
  // gets a folder inside the benchmark's own, which goes with it at the end.
  setenv("ZARNU_WORK_DIR", (folder / "work").c_str(), 1);
  const auto csv = folder / "rows.csv";
  std::printf("generating %llu rows...\n", static_cast<unsigned long long>(rows));
  generate(csv, rows);

  commands::AppState st{bench::env()};
  auto opened = commands::start_open(csv.string(), st);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().text.c_str());
    return 1;
  }
  while (commands::background_work() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> headers;
  state::View view;
  std::optional<engine::Connection> raw;
  {
    std::lock_guard lock(st.mutex);
    auto& tab = st.tabs.cur();
    // Having no background work left only says that the load has stopped, not that it succeeded,
    // so its outcome is asked for before the headers and the view are taken.
    if (!commands::ingest_done(tab).first) {
      std::fprintf(stderr, "the load failed\n");
      return 1;
    }
    headers = tab.headers;
    view = tab.timeline.view();
    // The connection is obtained while the lock protects the tab, but used in the rounds after the
    // lock is released; the optional lets it be declared outside this block and filled in here.
    raw.emplace(std::move(*tab.conn->share()));
  }
  const state::Op step{state::Op::Replace{"region", "north", "N", false, false}};
  const std::string sql = count_sql(headers, view, step);

  std::vector<double> preview_ms, raw_ms;
  std::uint64_t counted = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto n = commands::preview_change(step, st);
    preview_ms.push_back(ms_since(start));
    if (!n) {
      std::fprintf(stderr, "preview: %s\n", n.error().text.c_str());
      return 1;
    }
    counted = *n;
    start = Clock::now();
    auto direct = raw->fetch(sql);
    raw_ms.push_back(ms_since(start));
    // The two times compare only if both routes counted the same cells, so each round checks the
    // engine's answer, read as text, against the preview's number.
    if (!direct || direct->scalar() != std::to_string(counted)) {
      std::fprintf(stderr, "the direct count differs\n");
      return 1;
    }
  }
  std::sort(preview_ms.begin(), preview_ms.end());
  std::sort(raw_ms.begin(), raw_ms.end());
  // The lists are sorted, so the middle index is the median: five rounds take the third smallest.
  // An even number takes the upper of the two middle times.
  const double p = preview_ms[preview_ms.size() / 2], d = raw_ms[raw_ms.size() / 2];
  std::printf("cells changed: %llu\n", static_cast<unsigned long long>(counted));
  std::printf("median preview_change %.1f ms, direct query %.1f ms, ratio %.3f\n", p, d, p / d);

  std::vector<double> cancel_ms;
  for (int r = 0; r < rounds; ++r) {
    // The lambda borrows the step and the state. Both outlive the thread, since get() below waits
    // for it within the same round.
    auto answer = std::async(std::launch::async, [&] { return commands::preview_change(step, st); });
    while (st.cancels.running().empty()) std::this_thread::yield();
    // Waiting a third of the direct query's median aims the cancel at the middle of the count: 300
    // ms gives a wait of 100 ms. The cast drops fractions, so a median under 3 ms means no wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(d / 3)));
    // The clock starts before the cancel is sent and is read after the answer arrives, so the time
    // covers the cancel call, the stopping of the query and the handing back of the result.
    const auto sent = Clock::now();
    (void)commands::cancel("preview", st);
    auto got = answer.get();
    cancel_ms.push_back(ms_since(sent));
    // A count here means the query finished before the cancel reached it. That round measured no
    // cancel, so the run ends instead of mixing it into the median.
    if (got || got.error().kind != Failure::Kind::cancelled) {
      std::fprintf(stderr, "the cancelled preview answered %s\n", got ? "a count" : got.error().text.c_str());
      return 1;
    }
  }
  std::sort(cancel_ms.begin(), cancel_ms.end());
  std::printf("cancel to \"cancelled\": median %.1f ms, worst %.1f ms\n", cancel_ms[cancel_ms.size() / 2],
              cancel_ms.back());
  // With an error code, a folder that can't be removed raises no exception, and the finished
  // measurement still exits with 0.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
