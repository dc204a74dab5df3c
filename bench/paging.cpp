// Paging the grid in one run, each route against the engine's reader alone on the same pages, alternating:
//  1. fetch_rows of 256 rows at random positions (the first, the middle and the last among them) of a built sorted
//     view, against view::fetch_at;
//  2. the same positions of the view that needs no building, against view::fetch;
//  3. pages of a sorted view while its build runs: every page against the single first-rows read they share.
//   cmake --build build-rel --target bench_paging && build-rel/bench/bench_paging [ROWS=10000000] [PAGES=200]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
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

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-paging";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);

  auto con = engine::open_db(bench::env(), *bench::env().session() / "zarnu-bench-paging.duckdb");
  if (!con) die(con.error());
  std::string items = "i::BIGINT AS __rid, 'name ' || (hash(i) % 1000003)::VARCHAR AS c0";
  for (int c = 1; c < COLUMNS; ++c)
    items += ", 'v' || ((i * " + std::to_string(c * 13 + 1) + ") % 100000)::VARCHAR AS c" + std::to_string(c);
  if (auto ok = con->exec("CREATE TABLE t AS SELECT " + items + " FROM range(" + std::to_string(rows) +
                          ") r(i); CREATE VIEW data AS SELECT * FROM t;");
      !ok)
    die(ok.error());
  std::vector<std::string> cols;
  for (int c = 0; c < COLUMNS; ++c) cols.push_back("c" + std::to_string(c));

  commands::AppState st{bench::env()};
  commands::Tab& tab = st.tabs.tabs[0];
  tab.conn = std::move(*con);
  tab.headers = cols;
  tab.source = root / "rows.csv";
  tab.load->value.state = commands::Ingest::Done{cols, rows};
  auto reader = tab.conn->share();
  if (!reader) die(reader.error());

  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> starts = {0, rows / 2, rows - PAGE};
  while (starts.size() < static_cast<std::size_t>(pages)) starts.push_back(rng() % (rows - PAGE));
  auto page = [&](std::uint64_t start) {
    auto t = Clock::now();
    auto got = commands::fetch_rows(start, PAGE, st);
    double ms = ms_since(t);
    if (!got) die(got.error());
    if (got->rows.size() != PAGE) die("short page");
    return ms;
  };

  // 1. The built sorted view.
  tab.timeline.apply(Op::Sort{"c0", true});
  auto t = Clock::now();
  if (auto ready = commands::settle_view(st); !ready) die(ready.error());
  std::printf("%llu rows, %d columns: sort built in %.0f ms\n", static_cast<unsigned long long>(rows), COLUMNS,
              ms_since(t));
  while (commands::background_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto built = std::get<commands::ViewBuild::Ready>(tab.mat->value.state);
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
  tab.timeline = state::Timeline();
  const state::View plain = tab.timeline.view();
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

  // 3. A sorted view whose build is still running (held as building here, so no build competes).
  std::vector<double> single, during;
  for (int round = 0; round < 5; ++round) {
    const Op sort = Op::Sort{"c" + std::to_string(1 + round), round % 2 == 0};
    tab.timeline = state::Timeline();
    tab.timeline.apply(sort);
    const state::View view = tab.timeline.view();
    {
      std::lock_guard lock(tab.mat->mutex);
      tab.mat->value = commands::ViewBuild{commands::ViewBuild::Building{view::view_key(view)}, std::nullopt};
    }
    auto by_itself = [&] {
      auto t0 = Clock::now();
      auto got = view::fetch(*reader, cols, view, 0, view::UNBUILT_READ_LIMIT);
      single.push_back(ms_since(t0));
      if (!got) die(got.error().text);
    };
    if (round % 2 == 0) by_itself();
    for (std::uint64_t start : {0, 100, 244, 0, 200}) {
      auto t0 = Clock::now();
      auto got = commands::fetch_rows(start, PAGE, st);
      during.push_back(ms_since(t0));
      if (!got || got->rows.empty()) die("no page while building");
    }
    if (round % 2 == 1) by_itself();
  }
  std::printf(
      "pages while building: worst %.2f ms, median %.2f ms; the single first-rows read median %.2f ms; "
      "worst page / read %.2fx\n",
      pct(during, 1.0), pct(during, 0.5), pct(single, 0.5), pct(during, 1.0) / std::max(pct(single, 0.5), 1e-9));
  std::filesystem::remove_all(root);
  std::_Exit(0);
}
