// How long the window takes from exec to `main`, against an empty `main` linked as the window is, started in
// turn in the same run. A preloaded start routine (startup/main_clock.cpp) reports the moment `main` would run
// and ends the process there, so neither program does anything of its own.
//   bench_startup_exec [runs] [program]
// The program defaults to the window beside this build's benchmarks (../app/zarnu).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zarnu::bench::die;
using zarnu::bench::median;

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Milliseconds from just before the spawn to the program's `main`.
double exec_to_main(const fs::path& program, const fs::path& shim) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) die("pipe failed");
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v = *e;
    if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("ZARNU_MAIN_CLOCK_FD=")) vars.emplace_back(v);
  }
  vars.push_back("LD_PRELOAD=" + shim.string());
  vars.push_back("ZARNU_MAIN_CLOCK_FD=3");
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  double start = monotonic_ms();
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) die("cannot start " + path);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (text.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die(path + " did not reach main");
  return std::stod(text) / 1e6 - start;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::stoi(argv[1]) : 15;
  fs::path here = fs::canonical("/proc/self/exe").parent_path();
  fs::path program = argc > 2 ? fs::path(argv[2]) : here.parent_path() / "app" / "zarnu";
  fs::path empty = here / "startup" / "bench_startup_empty_main";
  fs::path shim = here / "startup" / "libzarnu_main_clock.so";
  for (const auto& p : {program, empty, shim})
    if (!fs::exists(p)) die(p.string() + " is missing: build bench_startup_exec in a Release build");
  // One start of each first, so both are read from the page cache, as a warm start is.
  exec_to_main(program, shim);
  exec_to_main(empty, shim);
  std::vector<double> ours, floor;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(exec_to_main(program, shim));
    floor.push_back(exec_to_main(empty, shim));
  }
  double a = median(ours), b = median(floor);
  std::printf("exec to main, median of %d alternating runs (load %s)\n", runs, load().c_str());
  std::printf("  %s: %.1f ms\n", program.filename().c_str(), a);
  std::printf("  empty main, linked the same way: %.1f ms\n", b);
  std::printf("  ratio: %.2fx (goal at most 2x)\n", a / b);
  return 0;
}
