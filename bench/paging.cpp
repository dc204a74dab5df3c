// Paging the grid of a loaded file in one run, each route against the engine's reader alone on the same pages,
// alternating. The file (20 columns of text and numbers) is generated, then opened and loaded as the window opens
// it, and the work after the load is waited for:
//  1. fetch_rows of 256 rows at random positions (the first, the middle and the last among them) of a built sorted
//     view, against view::fetch_at;
//  2. the same positions of the view that needs no building, against view::fetch;
//  3. pages of a sorted view while its build runs (started by the status poll, as the window starts it): every page
//     against the single first-rows read they share, measured with no build running; each page's rows are checked
//     against that read.
//   cmake --build build-rel --target bench_paging && build-rel/bench/bench_paging [ROWS=10000000] [PAGES=200]
// The file and the working data go under TMPDIR.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/threads.hpp"
#include "engine/database.hpp"
#include "view/paging.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;
using state::Op;

namespace {

using bench::ms_since;

constexpr int COLUMNS = 20;
constexpr std::uint64_t PAGE = 256;

[[noreturn]] void die(const Failure& why) {
  std::fprintf(stderr, "%s\n", why.text.c_str());
  std::_Exit(1);
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(const char* what, const std::vector<double>& route, const std::vector<double>& alone) {
  std::printf(
      "%s: fetch_rows median %.2f ms, worst %.2f ms; reader alone median %.2f ms, worst %.2f ms; median "
      "above %.2f ms, ratio %.2fx\n",
      what, pct(route, 0.5), pct(route, 1.0), pct(alone, 0.5), pct(alone, 1.0), pct(route, 0.5) - pct(alone, 0.5),
      pct(route, 0.5) / std::max(pct(alone, 0.5), 1e-9));
}

// A text column of words with numbers in them, then columns of numbers and short codes.
void write_csv(const std::filesystem::path& path, std::uint64_t rows) {
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < COLUMNS; ++c) out << (c ? ",c" : "c") << c;
  out << '\n';
  std::string line;
  std::mt19937_64 rng(3);
  for (std::uint64_t i = 0; i < rows; ++i) {
    line = "name " + std::to_string(rng() % 1000003);
    line += ',' + std::to_string(rng() % 10000000 / 100.0);
    for (int c = 2; c < COLUMNS; ++c) line += ",v" + std::to_string((i * static_cast<std::uint64_t>(c * 13 + 1)) % 100000);
    line += '\n';
    out << line;
  }
}

bool building(commands::Tab& tab) {
  std::lock_guard lock(tab.mat->mutex);
  return std::holds_alternative<commands::ViewBuild::Building>(tab.mat->value.state);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-paging";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  const std::filesystem::path file = root / "rows.csv";
  write_csv(file, rows);

  commands::AppState st{bench::env()};
  auto t = Clock::now();
  if (auto opened = commands::start_open(file.string(), st); !opened) die(opened.error());
  commands::Tab* tab = nullptr;
  {
    std::lock_guard lock(st.mutex);
    tab = &st.tabs.cur();
  }
  for (;;) {
    {
      std::lock_guard lock(tab->load->mutex);
      if (std::holds_alternative<commands::Ingest::Done>(tab->load->value.state)) break;
      if (auto* failed = std::get_if<commands::Ingest::Failed>(&tab->load->value.state)) die(failed->failure);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double loaded_ms = ms_since(t);
  bench::settle();  // the work after the load, which would otherwise compete with every page
  std::printf("%llu rows, %d columns: loaded in %.0f ms, quiet after %.0f ms\n", static_cast<unsigned long long>(rows),
              COLUMNS, loaded_ms, ms_since(t));
  // The tab takes the loaded file's headers at the next status poll, as the window's first poll after the load.
  if (auto polled = commands::status(st); !polled) die(polled.error());
  std::vector<std::string> cols;
  {
    std::lock_guard lock(st.mutex);
    cols = tab->headers;
  }
  if (cols.size() != COLUMNS) die("the loaded file's headers were not taken");
  auto reader = tab->conn->share();
  if (!reader) die(reader.error());

  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> starts = {0, rows / 2, rows - PAGE};
  while (starts.size() < static_cast<std::size_t>(pages)) starts.push_back(rng() % (rows - PAGE));
  auto page = [&](std::uint64_t start) {
    auto t0 = Clock::now();
    auto got = commands::fetch_rows(start, PAGE, st);
    double ms = ms_since(t0);
    if (!got) die(got.error());
    if (got->rows.size() != PAGE) die("short page");
    return ms;
  };

  // 1. The built sorted view.
  tab->timeline.apply(Op::Sort{"c0", true});
  t = Clock::now();
  if (auto ready = commands::settle_view(st); !ready) die(ready.error());
  std::printf("sort built in %.0f ms\n", ms_since(t));
  bench::settle();
  const auto built = std::get<commands::ViewBuild::Ready>(tab->mat->value.state);
  std::vector<double> route, alone;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto by_itself = [&] {
      auto t0 = Clock::now();
      auto got = view::fetch_at(*reader, built.table, built.columns, starts[i], PAGE);
      double ms = ms_since(t0);
      if (!got) die(got.error().text);
      return ms;
    };
    if (i % 2 == 0) {
      route.push_back(page(starts[i]));
      alone.push_back(by_itself());
    } else {
      alone.push_back(by_itself());
      route.push_back(page(starts[i]));
    }
  }
  report("built sorted view", route, alone);

  // 2. The view that needs no building.
  tab->timeline.apply(Op::Unsort{});
  const state::View plain = tab->timeline.view();
  route.clear();
  alone.clear();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto by_itself = [&] {
      auto t0 = Clock::now();
      auto got = view::fetch(*reader, cols, plain, starts[i], PAGE);
      double ms = ms_since(t0);
      if (!got) die(got.error().text);
      return ms;
    };
    if (i % 2 == 0) {
      route.push_back(page(starts[i]));
      alone.push_back(by_itself());
    } else {
      alone.push_back(by_itself());
      route.push_back(page(starts[i]));
    }
  }
  report("view in source order", route, alone);

  // 3. A sorted view whose build is running: the status poll starts it, then the grid asks for its pages.
  std::vector<double> single, during;
  std::size_t while_building = 0;
  for (int round = 0; round < 6; ++round) {
    const Op sort = Op::Sort{round % 3 == 0 ? "c0" : "c" + std::to_string(round), round % 2 == 0};
    tab->timeline.apply(sort);
    const state::View view = tab->timeline.view();
    // The reference first: the one read of the first rows, with nothing else running.
    auto t0 = Clock::now();
    auto head = view::fetch(*reader, cols, view, 0, view::UNBUILT_READ_LIMIT);
    single.push_back(ms_since(t0));
    if (!head) die(head.error().text);
    if (auto polled = commands::status(st); !polled) die(polled.error());
    for (std::uint64_t start : {0, 100, 244, 0, 200}) {
      const bool before = building(*tab);
      auto t1 = Clock::now();
      auto got = commands::fetch_rows(start, PAGE, st);
      const double ms = ms_since(t1);
      if (!got || got->rows.size() != PAGE) die("no full page while building");
      for (std::size_t r = 0; r < got->rows.size(); ++r)
        if (got->rows[r].rid != (*head)[start + r].rid) die("a page while building is not in the view's order");
      // Only pages asked while the build still ran count; a build that ended first leaves built pages.
      if (before && building(*tab)) {
        during.push_back(ms);
        ++while_building;
      }
    }
    if (auto ready = commands::settle_view(st); !ready) die(ready.error());
    bench::settle();
    tab->timeline.apply(Op::Unsort{});
  }
  std::printf(
      "pages while building (%zu of 30 asked during a build): worst %.2f ms, median %.2f ms; the single first-rows "
      "read alone median %.2f ms; median page / read %.2fx\n",
      while_building, pct(during, 1.0), pct(during, 0.5), pct(single, 0.5),
      pct(during, 0.5) / std::max(pct(single, 0.5), 1e-9));
  std::filesystem::remove_all(root);
  std::_Exit(0);
}
