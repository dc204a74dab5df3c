// The first page of a newly opened file as the window gets it: open_file through the router, then fetch_rows
// (start 0, count 256) until a full page comes back, against the line index alone (start_index, then read_window
// of 256 rows once counted). First, opens of fresh processes, each a child that has started nothing before it (what
// a user meets); then the two alternate in one process, the first open of that run shown apart.
//   cmake --build build-rel --target bench_first_page && build-rel/bench/bench_first_page [MB=2048] [ROUNDS=8]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/runner.hpp"
#include "cli/scripted_dialogs.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "commands/threads.hpp"
#include "index/line_index.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/prepare.hpp"
#include "main/router.hpp"
#include "main/table.hpp"
#include "support.hpp"

using namespace zarnu;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

using bench::ms_since;

using bench::die;



using zarnu::bench::median;

std::string cmd(const std::string& name, const Json& args = Json::object()) {
  return Json{{"cmd", name}, {"args", args}}.dump();
}

Json ok(cli::Runner& runner, const std::string& line) {
  Json reply = Json::parse(runner.answer(line));
  if (!reply.contains("ok")) die(line + ": " + reply.dump());
  return reply["ok"];
}

constexpr int FRESH = 7;

// A fresh process's whole path to its first full page: the run's set-up, the pick, open_file, then fetch_rows
// until 256 rows come back: the time from open_file, and from the process's start (its set-up included).
std::pair<double, double> fresh_open(const std::filesystem::path& root, const std::filesystem::path& big) {
  const auto began = Clock::now();
  auto* config = new main::Config(main::build_config());
  auto* state = new commands::AppState(bench::env());
  auto* dialogs = new cli::ScriptedDialogs(Json::array({big.string()}), stderr);
  auto* pool = new main::Pool();
  auto* router = new main::Router(main::command_table(), main::Context{*state, *config, dialogs}, *pool);
  if (auto ready = main::prepare_run(root / "data", *state); !ready) die(ready.error().text);
  cli::Runner runner(*router);
  (void)ok(runner, cmd("pick_open", {{"options", Json::object()}}));
  const auto start = Clock::now();
  (void)ok(runner, cmd("open_file", {{"path", big.string()}}));
  std::size_t got = 0;
  while (got < 256) got = ok(runner, cmd("fetch_rows", {{"start", 0}, {"count", 256}}))["rows"].size();
  return {ms_since(start), ms_since(began)};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-first-page";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data");
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  const std::filesystem::path big = root / "big.csv";
  bench::generate_csv(big, mb << 20);
  std::printf("file %.0f MB, %d rounds after the first\n",
              static_cast<double>(std::filesystem::file_size(big)) / (1 << 20), rounds);

  // The first open of a fresh process, as a user meets it: each in a child of its own that has started nothing.
  std::vector<double> fresh, whole;
  for (int i = 0; i < FRESH; ++i) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) die("no pipe");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
      close(pipe_ends[0]);
      const auto ms = fresh_open(root, big);
      const double both[2] = {ms.first, ms.second};
      if (write(pipe_ends[1], both, sizeof both) != sizeof both) std::_Exit(1);
      std::_Exit(0);
    }
    close(pipe_ends[1]);
    double ms[2] = {-1, -1};
    const bool read_back = read(pipe_ends[0], ms, sizeof ms) == sizeof ms;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read_back || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a fresh open failed");
    fresh.push_back(ms[0]);
    whole.push_back(ms[1]);
  }
  std::printf("first open of a fresh process to a full page: median %.2f ms (worst %.2f) over %d; target 30 ms: %s\n",
              median(fresh), *std::max_element(fresh.begin(), fresh.end()), FRESH, median(fresh) <= 30 ? "met" : "missed");
  std::printf("the same from the process's start, its set-up included: median %.2f ms\n", median(whole));

  // Everything lives until the process ends, as in the window: load threads may still hold it.
  auto* config = new main::Config(main::build_config());
  auto* state = new commands::AppState(bench::env());
  auto* dialogs = new cli::ScriptedDialogs(Json::array({big.string()}), stderr);
  auto* pool = new main::Pool();
  auto* router = new main::Router(main::command_table(), main::Context{*state, *config, dialogs}, *pool);
  if (auto ready = main::prepare_run(root / "data", *state); !ready) die(ready.error().text);
  cli::Runner runner(*router);
  (void)ok(runner, cmd("pick_open", {{"options", Json::object()}}));

  std::vector<double> routed, first_replies, alone, open_replies;
  for (int round = 0; round <= rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool command = (round + turn) % 2 == 0;
      if (command) {
        auto start = Clock::now();
        (void)ok(runner, cmd("open_file", {{"path", big.string()}}));
        const double open_ms = ms_since(start);
        double first_ms = -1;
        std::size_t got = 0;
        while (got < 256) {
          Json page = ok(runner, cmd("fetch_rows", {{"start", 0}, {"count", 256}}));
          got = page["rows"].size();
          if (first_ms < 0) first_ms = ms_since(start);
        }
        const double ms = ms_since(start);
        if (round == 0)
          std::printf("first %s: open_file %.2f ms, first reply %.2f ms, full page %.2f ms\n",
                      turn == 0 ? "open of the run" : "route", open_ms, first_ms, ms);
        else
          routed.push_back(ms), first_replies.push_back(first_ms), open_replies.push_back(open_ms);
        while (commands::background_work() != 0 || commands::background_busy()) {
          state->cancels.cancel("read");
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        (void)ok(runner, cmd("close_tab", {{"index", 0}}));
      } else {
        auto start = Clock::now();
        auto index = index::start_index(big);
        if (!index) die(index.error());
        std::size_t got = 0;
        while (got < 256) {
          std::shared_lock lock((*index)->mutex);
          auto window = index::read_window(big, **index, 0, 256);
          if (!window) die(window.error());
          got = window->size();
        }
        const double ms = ms_since(start);
        if (round == 0)
          std::printf("first %s: line index alone %.2f ms\n", turn == 0 ? "open of the run" : "route", ms);
        else
          alone.push_back(ms);
      }
    }
  }
  const double r = median(routed), a = median(alone);
  std::printf(
      "open_file to a full fetch_rows page: median %.2f ms (worst %.2f); open_file's own reply %.2f ms, first fetch "
      "reply %.2f ms\n",
      r, *std::max_element(routed.begin(), routed.end()), median(open_replies), median(first_replies));
  std::printf("line index alone: median %.2f ms; ratio %.1fx; target 30 ms: %s\n", a, a > 0 ? r / a : 0,
              r <= 30 ? "met" : "missed");
  std::filesystem::remove_all(root);
  std::_Exit(0);
}
