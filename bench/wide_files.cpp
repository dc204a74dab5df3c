// A wide file against a narrow one of the same byte size: a 10,000-column CSV of three rows and a 20-column CSV,
// each opened through the open command until its load and its column checks are done, then fetch_rows of 256
// rows and find_cell of a value in the last column. The two files alternate in one process; the first round
// starts the engine and is shown apart.
//   cmake --build build-rel --target bench_wide_files && build-rel/bench/bench_wide_files [COLUMNS=10000] [ROUNDS=5]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/bodies.hpp"
#include "support.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"

using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

using bench::die;

// A cell of row r, column c: numbers, a few words and dates, so that every check has something to decide.
std::string cell(std::uint64_t r, std::uint64_t c) {
  switch (c % 4) {
    case 0: return std::to_string(r * 7 + c);
    case 1: return "w" + std::to_string((r + c) % 97);
    case 2: return "2024-0" + std::to_string(1 + (r + c) % 9) + "-1" + std::to_string(c % 10);
    default: return std::to_string(c % 1000) + ".5";
  }
}

// `columns` columns and as many rows as make about `bytes`; at least three rows.
std::uint64_t generate(const std::filesystem::path& path, std::uint64_t columns, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (std::uint64_t c = 0; c < columns; ++c) line += (c ? ",c" : "c") + std::to_string(c);
  out << line << '\n';
  std::uint64_t written = line.size() + 1, rows = 0;
  while (rows < 3 || written < bytes) {
    line.clear();
    for (std::uint64_t c = 0; c < columns; ++c) {
      if (c) line += ',';
      line += cell(rows, c);
    }
    out << line << '\n';
    written += line.size() + 1;
    ++rows;
  }
  return rows;
}

struct Timings {
  double loaded = 0, checked = 0, page = 0, find = 0;
};

// Opens the file and waits until its load, its checks and every other piece of background work have ended. The
// state is kept to the end of the run, so that no tab's closing overlaps another's measurement.
Timings open_and_read(const std::filesystem::path& path, std::uint64_t rows,
                      std::vector<std::unique_ptr<commands::AppState>>& kept) {
  commands::AppState& st = *kept.emplace_back(std::make_unique<commands::AppState>(bench::env()));
  Timings t;
  const auto start = Clock::now();
  if (auto opened = commands::start_open(path.string(), st); !opened) die("open: " + opened.error().text);
  for (;;) {
    bool done = false;
    {
      std::lock_guard lock(st.mutex);
      auto& load = st.tabs.cur().load;
      std::lock_guard slot(load->mutex);
      if (auto* failed = std::get_if<commands::Ingest::Failed>(&load->value.state)) die("load: " + failed->failure.text);
      done = std::holds_alternative<commands::Ingest::Done>(load->value.state);
    }
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.loaded = ms_since(start);
  while (commands::background_work() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.checked = ms_since(start);

  auto begun = Clock::now();
  auto page = commands::fetch_rows(0, 256, st);
  t.page = ms_since(begun);
  if (!page) die("fetch_rows: " + page.error().text);
  if (page->rows.size() != std::min<std::uint64_t>(rows, 256)) die("fetch_rows: a short page");

  begun = Clock::now();
  auto found = commands::find_cell("w", std::nullopt, 0, false, false, st);
  t.find = ms_since(begun);
  if (!found || !*found) die("find_cell found nothing");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t wide_columns = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-wide";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);

  const std::filesystem::path wide = root / "wide.csv", narrow = root / "narrow.csv";
  const std::uint64_t wide_rows = generate(wide, wide_columns, 0);
  const std::uint64_t bytes = std::filesystem::file_size(wide);
  const std::uint64_t narrow_rows = generate(narrow, 20, bytes);
  std::printf("wide: %llu columns x %llu rows, %.0f KB; narrow: 20 columns x %llu rows, %.0f KB; %d rounds\n",
              static_cast<unsigned long long>(wide_columns), static_cast<unsigned long long>(wide_rows),
              static_cast<double>(bytes) / 1024, static_cast<unsigned long long>(narrow_rows),
              static_cast<double>(std::filesystem::file_size(narrow)) / 1024, rounds);

  std::vector<Timings> wides, narrows;
  std::vector<std::unique_ptr<commands::AppState>> kept;
  for (int round = 0; round <= rounds; ++round)
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_wide = (round + turn) % 2 == 0;
      const Timings t = is_wide ? open_and_read(wide, wide_rows, kept) : open_and_read(narrow, narrow_rows, kept);
      if (round == 0) {
        std::printf("first round, %s: loaded %.0f ms, checked %.0f ms\n", is_wide ? "wide" : "narrow", t.loaded,
                    t.checked);
        continue;
      }
      (is_wide ? wides : narrows).push_back(t);
    }

  auto med = [](const std::vector<Timings>& v, double Timings::*field) {
    std::vector<double> xs;
    for (const Timings& t : v) xs.push_back(t.*field);
    return median(xs);
  };
  std::printf("%-8s %12s %12s %14s %14s\n", "median", "loaded ms", "checked ms", "fetch_rows ms", "find_cell ms");
  for (const auto& [name, v] : {std::pair{"wide", &wides}, std::pair{"narrow", &narrows}})
    std::printf("%-8s %12.1f %12.1f %14.1f %14.1f\n", name, med(*v, &Timings::loaded), med(*v, &Timings::checked),
                med(*v, &Timings::page), med(*v, &Timings::find));
  const double ratio = med(wides, &Timings::checked) / std::max(1e-9, med(narrows, &Timings::checked));
  const double page = med(wides, &Timings::page);
  std::printf("wide / narrow, loaded with checks done: %.2fx (bound 10x); wide fetch_rows of 256: %.1f ms (bound 200)\n",
              ratio, page);
  std::filesystem::remove_all(root);
  return ratio <= 10 && page <= 200 ? 0 : 1;
}
