// Times the copy of a generated CSV into a tab's row store against the engine's own COPY of
// the same file, alternately. Usage: bench_ingest [megabytes=1024]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/reader_path.hpp"

using namespace zarnu;

namespace {

void generate(const std::filesystem::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < 20; ++c) out << (c ? "," : "") << "col" << c;
  out << "\n";
  std::uint64_t written = 0;
  std::string row;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    row.clear();
    for (int c = 0; c < 20; ++c) {
      if (c) row += ',';
      if (c % 5 == 1)
        row += "\"name " + std::to_string(i * 7 + c) + ", \"\"quoted\"\"\"";
      else if (c == 19 && i % 10007 == 0)
        row += "\"two\nlines\"";
      else
        row += std::to_string((i * 2654435761u + c) % 1000003);
    }
    row += '\n';
    out << row;
    written += row.size();
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-ingest";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  std::filesystem::path source = root / "data.csv";
  generate(source, mb << 20);
  std::printf("file: %.0f MB, budget %s\n", std::filesystem::file_size(source) / 1e6, "machine default");

  double ours = 0, theirs = 0;
  for (int round = 0; round < 2; ++round) {
    {
      auto con = engine::open_db(*engine::work_dir() / ("zarnu-bench-" + std::to_string(round) + ".duckdb"));
      if (!con) return std::puts(con.error().c_str()), 1;
      auto start = std::chrono::steady_clock::now();
      auto rows = engine::ingest(*con, source);
      double t = seconds_since(start);
      if (!rows) return std::puts(rows.error().c_str()), 1;
      ours += t;
      std::printf("ingest   %.2f s (%llu rows)\n", t, static_cast<unsigned long long>(*rows));
    }
    {
      auto con = engine::memory_db();
      auto start = std::chrono::steady_clock::now();
      auto done = con->exec("COPY (SELECT * FROM read_csv('" + engine::path_text(source) +
                            "', all_varchar=true, ignore_errors=true)) TO '" + (root / "plain.parquet").string() +
                            "' (FORMAT parquet);");
      double t = seconds_since(start);
      if (!done) return std::puts(done.error().c_str()), 1;
      theirs += t;
      std::printf("COPY     %.2f s\n", t);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("mean ingest %.2f s, mean COPY %.2f s, ratio %.3f, peak RSS %.0f MB\n", ours / 2, theirs / 2,
              ours / theirs, usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(root);
}
