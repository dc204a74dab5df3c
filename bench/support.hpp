#pragma once

// What the benchmarks share: the environment they hand to the core, the generated CSV file, the clock, and a
// child process that runs one measurement alone and reports its time, CPU and peak memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory.hpp"
#include "files/env.hpp"
#include "files/work_dir.hpp"
// Only the benchmarks that drive the command bodies see them.
#if __has_include("commands/scan.hpp")
#include "commands/scan.hpp"
#include "commands/threads.hpp"
#endif

namespace zarnu::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

#if __has_include("commands/scan.hpp")
// Waits until the command bodies' background work (loads, scans, pool tasks) has ended, so that the next
// measurement runs alone.
inline void settle() {
  while (commands::background_work() != 0 || commands::background_busy())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
#endif

// The environment start-up builds without a data folder: the process's working folder (under ZARNU_WORK_DIR
// when the bench sets it first) and its memory budget (ZARNU_MEM). Made on first use; exits when no folder can be made.
inline const Env& env() {
  static const Env made = [] {
    auto work = files::work();
    if (!work) {
      std::fprintf(stderr, "no working folder: %s\n", work.error().c_str());
      std::exit(1);
    }
    Env out;
    out.work = *work;
    // Without ZARNU_MEM the working database takes the engine's own limit when it opens; asking for it here
    // would start the engine in a process that may still fork.
    if (const char* mem = std::getenv("ZARNU_MEM"); mem && *mem) out.memory_budget = engine::total_budget();
    return out;
  }();
  return made;
}

// A CSV file of about `bytes`: six columns of ids, names, amounts, dates, codes and a quoted note.
inline void generate_csv(const std::filesystem::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,amount,day,code,note\n";
  std::uint64_t written = 0;
  std::string row;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    row = std::to_string(i) + ",name " + std::to_string(i % 9973) + "," + std::to_string((i * 2654435761u) % 100003) +
          ".25,2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + ",C" + std::to_string(i % 31) +
          ",\"a note, quoted\"\n";
    out << row;
    written += row.size();
  }
}

// What a measurement run in a child reported: its own figure (negative when it failed), up to 127 bytes of
// text, and the child's CPU seconds and peak resident megabytes.
struct ChildRun {
  double value = -1;
  std::string text;
  double cpu = 0;
  double peak_mb = 0;
};

// Runs body in a fresh child process, so that each measurement starts with a cold process and its peak memory
// is its own. Fork before the engine starts in this process.
inline ChildRun in_child(const std::function<double(std::string& text)>& body) {
  ChildRun run;
  int ends[2];
  if (::pipe(ends) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    std::string text;
    const double value = body(text);
    char buffer[128] = {};
    text.copy(buffer, sizeof buffer - 1);
    (void)!::write(ends[1], &value, sizeof value);
    (void)!::write(ends[1], buffer, sizeof buffer);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(ends[1]);
  char buffer[128] = {};
  if (::read(ends[0], &run.value, sizeof run.value) != sizeof run.value) run.value = -1;
  if (::read(ends[0], buffer, sizeof buffer) != sizeof buffer) run.value = -1;
  run.text.assign(buffer, ::strnlen(buffer, sizeof buffer));
  ::close(ends[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

// Ends the benchmark with its reason at once: a figure taken past a failure would mislead.
[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(1);
}

}  // namespace zarnu::bench
