// Registering and sweeping many working-file names: a batch registered with one registry write and a
// sweep that reads each session's registry once, against the same work done name by name (a registry
// write per name, and a removal that reads the registry again per name), in the same run.
//   cmake --build build-release --target bench_work_registry && build-release/bench/bench_work_registry [N]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files/registry_text.hpp"
#include "files/work_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zarnu::files::WorkFolder;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

std::vector<fs::path> names_in(const fs::path& folder, const std::string& prefix, int count) {
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) paths.push_back(folder / (prefix + std::to_string(i) + ".duckdb"));
  return paths;
}

// An ended run's session: its registry lists count names, each with a small file.
fs::path ended_session(const WorkFolder& work, const std::string& name, int count) {
  fs::path folder = work.root() / name;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  std::ofstream(folder / ".zarnu-lease");
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string file = "old-" + std::to_string(i) + ".duckdb";
    names.insert(file);
    std::ofstream(folder / file) << 'x';
  }
  std::ofstream(folder / ".zarnu-artifacts-v1.json") << zarnu::files::registry_text(names);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  // One name at a time costs a synced registry write per name: that reference uses fewer names and
  // is scaled per name.
  const int reference_count = std::min(count, 1000);
  fs::path root = fs::temp_directory_path() / ("zarnu-bench-registry-" + std::to_string(::getpid()));
  fs::create_directories(root);
  auto made = WorkFolder::make(root);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  WorkFolder& work = **made;
  const double load_before = load_average();

  auto batch = names_in(work.session(), "batch-", count);
  auto t = Clock::now();
  if (!work.register_files(batch)) return 1;
  const double batch_s = seconds_since(t);

  auto singles = names_in(work.session(), "single-", reference_count);
  t = Clock::now();
  for (const auto& path : singles)
    if (!work.register_file(path)) return 1;
  const double singles_s = seconds_since(t);

  fs::path swept = ended_session(work, "session-Bench1", count);
  t = Clock::now();
  const std::uint64_t freed = work.sweep({}, std::chrono::nanoseconds(0));
  const double sweep_s = seconds_since(t);
  const bool gone = !fs::exists(swept);

  // The reference removal: each name checked against the registry read again from disk.
  fs::path by_name = ended_session(work, "session-Bench2", count);
  t = Clock::now();
  std::uint64_t freed_by_name = 0;
  for (int i = 0; i < count; ++i)
    freed_by_name += work.remove_owned(by_name / ("old-" + std::to_string(i) + ".duckdb"));
  const double by_name_s = seconds_since(t);

  std::printf("load average %.1f before, %.1f after\n", load_before, load_average());
  std::printf("register %d names in one batch: %.3f s (%.1f us a name)\n", count, batch_s, batch_s / count * 1e6);
  std::printf("register %d names one at a time: %.3f s (%.1f us a name), so %d would take about %.1f s\n",
              reference_count, singles_s, singles_s / reference_count * 1e6, count,
              singles_s / reference_count * count);
  std::printf("sweep %d names: %.3f s (%.1f us a name), %llu bytes freed, session %s\n", count, sweep_s,
              sweep_s / count * 1e6, static_cast<unsigned long long>(freed), gone ? "removed" : "LEFT");
  std::printf("remove %d names one by one, rereading the registry: %.3f s (%.1f us a name, %llu bytes)\n",
              count, by_name_s, by_name_s / count * 1e6,
              static_cast<unsigned long long>(freed_by_name));
  std::error_code ec;
  fs::remove_all(root, ec);
  return gone && freed == static_cast<std::uint64_t>(count) ? 0 : 1;
}
