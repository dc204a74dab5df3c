// Indexing speed of the line index against `wc -l` on generated 2 GB files: each runs as a child
// process, the two alternate, the first pair is a warm-up left out, and the ratio is taken of each
// pair. Also the time until the first window of 256 rows can be read, the machine's load, and the
// record scanner alone in memory against its byte-by-byte grammar.
//   cmake --build build-release --target bench_line_index && build-release/bench/bench_line_index [GB]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "index/line_index.hpp"
#include "index/record_scanner.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

enum class Shape { mixed, all_quoted, bare_quotes };

std::string header_of(Shape shape) {
  return shape == Shape::all_quoted ? "\"id\",\"name\",\"note\",\"date\",\"amount\"\n"
                                    : "id,name,note,date,amount,city\n";
}

// About 1 MiB of rows of the shape.
std::string chunk_of(Shape shape) {
  const bool all_quoted = shape == Shape::all_quoted;
  std::string chunk;
  for (int i = 0; chunk.size() < (1 << 20); ++i) {
    std::string n = std::to_string(100000 + i * 7919 % 900000);
    if (shape == Shape::bare_quotes) {
      // Inch marks and the like: quotes inside unquoted fields, which are plain bytes.
      chunk += n + ",Board " + n + ",12\" x 8\" frame" + (i % 5 ? "" : " 3\"") + ",2024-03-" +
               std::to_string(10 + i % 18) + "," + std::to_string(i % 1000) + ".5,Paris\n";
    } else if (all_quoted) {
      chunk += "\"" + n + "\",\"Person " + n + "\",\"said \"\"hello\"\" twice\",\"2024-03-" +
               std::to_string(10 + i % 18) + "\",\"" + std::to_string(i % 1000) + ".25\"\n";
    } else {
      std::string note =
          i % 40 == 0 ? "\"first line\nsecond, line\"" : (i % 3 ? "plain note" : "\"a \"\"quoted\"\" word\"");
      chunk += n + ",\"Smith, " + n + "\"," + note + ",2024-03-" + std::to_string(10 + i % 18) + "," +
               std::to_string(i % 1000) + ".5,Paris\n";
    }
  }
  return chunk;
}

// One block of rows repeated up to the wanted size.
void generate(const fs::path& path, std::uint64_t size, Shape shape) {
  const std::string block = header_of(shape);
  const std::string chunk = chunk_of(shape);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, block.data(), block.size()) < 0) std::exit(1);
  for (std::uint64_t written = block.size(); written < size; written += chunk.size())
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::exit(1);
  ::close(fd);
}

double time_wc(const fs::path& path) {
  auto t = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execlp("wc", "wc", "-l", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seconds_since(t);
}

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

struct IndexRun {
  double total = 0;
  double first_window = 0;
  double inside = 0;  // from the start of the index to its end, in the child
  std::uint64_t rows = 0;
  std::uint64_t checkpoints = 0;
};

// Indexes the file in a child process (as `wc -l` runs in one): the parent times fork to exit, the
// child reports its rows, checkpoints and first-window time through a pipe.
IndexRun time_index(const fs::path& path) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  auto t = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    IndexRun run;
    auto start = Clock::now();
    auto state = zarnu::index::start_index(path);
    if (!state) {
      std::fprintf(stderr, "%s\n", state.error().c_str());
      ::_exit(1);
    }
    bool have_window = false;
    for (;;) {
      {
        std::shared_lock lock((*state)->mutex);
        if (!have_window && (*state)->rows >= 256) {
          auto rows = zarnu::index::read_window(path, **state, 0, 256);
          if (rows && rows->size() == 256) {
            run.first_window = seconds_since(start);
            have_window = true;
          }
        }
        if ((*state)->done) {
          run.inside = seconds_since(start);
          run.rows = (*state)->rows;
          run.checkpoints = (*state)->checkpoints.size();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(have_window ? 500 : 50));
    }
    if (::write(out[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  IndexRun run;
  if (::read(out[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) std::exit(1);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.total = seconds_since(t);
  return run;
}

using zarnu::bench::median;

void measure(const char* label, const fs::path& path, std::uint64_t size, Shape shape) {
  generate(path, size, shape);
  const double gb = static_cast<double>(fs::file_size(path)) / 1e9;
  std::vector<double> wc, idx, first, ratio, inside;
  IndexRun last;
  const double load_before = load_average();
  for (int round = 0; round < 6; ++round) {
    // Alternate which goes first, so neither always finds the other's cache state.
    double w = 0;
    if (round % 2 == 0) w = time_wc(path);
    last = time_index(path);
    if (round % 2 == 1) w = time_wc(path);
    if (round == 0) continue;  // warm-up
    wc.push_back(w);
    idx.push_back(last.total);
    first.push_back(last.first_window);
    inside.push_back(last.inside);
    ratio.push_back(w / last.total);
  }
  const double load_after = load_average();
  const double wc_s = median(wc), idx_s = median(idx);
  std::printf("%s: %.2f GB, %llu rows, %llu checkpoints (%llu KiB), load average %.1f before, %.1f after\n", label, gb,
              static_cast<unsigned long long>(last.rows), static_cast<unsigned long long>(last.checkpoints),
              static_cast<unsigned long long>(last.checkpoints * 8 / 1024), load_before, load_after);
  std::printf("  wc -l   median %.3f s  %.2f GB/s   (runs:", wc_s, gb / wc_s);
  for (double s : wc) std::printf(" %.3f", s);
  std::printf(")\n  index   median %.3f s  %.2f GB/s   (runs:", idx_s, gb / idx_s);
  for (double s : idx) std::printf(" %.3f", s);
  std::printf(")\n  index speed / wc -l speed, median of paired runs: %.2f   (pairs:", median(ratio));
  for (double r : ratio) std::printf(" %.2f", r);
  std::printf(")\n  index inside its process: median %.3f s  %.2f GB/s", median(inside), gb / median(inside));
  std::printf("\n  first 256-row window after: median %.2f ms, worst %.2f ms\n", median(first) * 1e3,
              *std::max_element(first.begin(), first.end()) * 1e3);
  fs::remove(path);
}

// The record scanner alone over rows in memory, best of five: the block classifier this processor
// runs against the byte-by-byte grammar that blocks it could not settle used to go through.
void classify(Shape shape) {
  const std::string chunk = chunk_of(shape);
  std::string bytes;
  while (bytes.size() < (256u << 20)) bytes += chunk;
  constexpr std::size_t piece = 1 << 20;
  std::vector<std::uint32_t> ends(zarnu::index::RecordScanner::ends_capacity(piece));
  auto best_of = [&](zarnu::index::Kernel kernel, std::uint64_t& records) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      zarnu::index::RecordScanner scanner(',', kernel);
      records = 0;
      auto t = Clock::now();
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        records += scanner.scan(bytes.data() + at, std::min(piece, bytes.size() - at), ends.data());
      best = std::min(best, seconds_since(t));
    }
    return best;
  };
  std::uint64_t block_records = 0, scalar_records = 0;
  const double block_s = best_of(zarnu::index::best_kernel(), block_records);
  const double scalar_s = best_of(zarnu::index::Kernel::Scalar, scalar_records);
  const double gb = static_cast<double>(bytes.size()) / 1e9;
  std::printf("  scanner in memory: blocks %.2f GB/s, byte by byte %.2f GB/s (%.1fx)%s\n", gb / block_s, gb / scalar_s,
              scalar_s / block_s, block_records == scalar_records ? "" : "  RECORD COUNTS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
  const double gb = argc > 1 ? std::atof(argv[1]) : 2.0;
  const auto size = static_cast<std::uint64_t>(gb * 1e9);
  const fs::path dir = fs::temp_directory_path();
  const std::string pid = std::to_string(::getpid());
  measure("mixed quoting", dir / ("zarnu-bench-mixed-" + pid + ".csv"), size, Shape::mixed);
  classify(Shape::mixed);
  measure("every field quoted", dir / ("zarnu-bench-quoted-" + pid + ".csv"), size, Shape::all_quoted);
  classify(Shape::all_quoted);
  measure("bare quotes in unquoted fields", dir / ("zarnu-bench-bare-" + pid + ".csv"), size, Shape::bare_quotes);
  classify(Shape::bare_quotes);
}
