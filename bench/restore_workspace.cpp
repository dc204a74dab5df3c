// Times reopening a saved workspace whose working copy is kept against the cold load of the same file, in one
// process: the cold load first (through the open command, polled until done), the workspace saved, then several
// restores, each in a fresh application state, polled until the tab reports its load done.
// Usage: bench_restore_workspace [megabytes=2048] [restores=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms_since;



using zarnu::bench::settle;

// Polls the current tab's load as the interface's status does, only more often; false when it failed.
bool wait_done(commands::AppState& st) {
  commands::Shared<commands::Ingest> load;
  {
    std::lock_guard lock(st.mutex);
    load = st.tabs.cur().load;
  }
  for (;;) {
    {
      std::lock_guard lock(load->mutex);
      if (std::holds_alternative<commands::Ingest::Done>(load->value.state)) return true;
      if (std::holds_alternative<commands::Ingest::Failed>(load->value.state)) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

commands::Done anything(const std::string&) {
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const int restores = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-restore";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data");
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);

  const std::filesystem::path file = root / "big.csv";
  bench::generate_csv(file, mb << 20);
  std::printf("file %.0f MB\n", static_cast<double>(std::filesystem::file_size(file)) / (1 << 20));

  double cold_ms = 0;
  {
    auto* st = new commands::AppState(bench::env());
    st->tabs.data_dir = root / "data";
    auto start = Clock::now();
    auto opened = commands::start_open(file.string(), *st);
    if (!opened) return std::printf("open failed: %s\n", opened.error().text.c_str()), 1;
    if (!wait_done(*st)) return std::puts("the load failed"), 1;
    cold_ms = ms_since(start);
    settle();
    if (auto saved = commands::save_workspace({}, *st); !saved) return std::printf("%s\n", saved.error().text.c_str()), 1;
    std::printf("cold load: %.0f ms\n", cold_ms);
    delete st;  // closes the working copy so that a restore may open it
  }

  std::vector<double> warm;
  for (int i = 0; i < restores; ++i) {
    auto* st = new commands::AppState(bench::env());
    st->tabs.data_dir = root / "data";
    auto start = Clock::now();
    auto out = commands::restore_workspace(*st, anything);
    if (!out || out->tabs.size() != 1) return std::puts("the restore reopened nothing"), 1;
    if (!wait_done(*st)) return std::puts("the restored load failed"), 1;
    const double ms = ms_since(start);
    warm.push_back(ms);
    std::printf("restore %d: %.1f ms, %s\n", i + 1, ms, out->warm == 1 ? "warm" : "cold");
    settle();
    delete st;
  }
  std::sort(warm.begin(), warm.end());
  const double median = warm[warm.size() / 2];
  std::printf("restore median %.1f ms (target: at most 1000 ms), cold load %.0f ms, %.0fx sooner (target: 10x)\n",
              median, cold_ms, cold_ms / median);
  std::filesystem::remove_all(root);
  return 0;
}
