// Times the certificates' file digest against `openssl dgst -sha256` on the same generated file, in the same run
// and alternating, after one read that brings the file into the page cache for both.
// Usage: bench_certificate_digest FOLDER [megabytes=1024] [rounds=3]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compliance/digest.hpp"
#include "support.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

// Bytes that no compressor or deduplicating store shortcuts: a 64-bit mixing sequence.
void generate(const fs::path& path, std::uint64_t megabytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (std::uint64_t written = 0; written < megabytes; ++written) {
    for (auto& word : block) {
      x += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  if (!out) bench::die("cannot write " + path.string());
}

// The first 64 characters `openssl dgst -sha256 -r` prints.
std::string openssl_digest(const fs::path& path) {
  const std::string command = "openssl dgst -sha256 -r '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) bench::die("cannot run openssl");
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) bench::die("openssl failed");
  return std::string(line).substr(0, 64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::die("usage: bench_certificate_digest FOLDER [megabytes] [rounds]");
  const fs::path folder = argv[1];
  const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  fs::create_directories(folder);
  const fs::path file = folder / "digest.bin";
  generate(file, megabytes);
  const std::string expected = openssl_digest(file);

  std::vector<double> ours, reference;
  for (int round = 0; round < rounds; ++round) {
    auto start = bench::Clock::now();
    const auto digest = compliance::file_sha256(file);
    ours.push_back(bench::ms_since(start));
    if (!digest || *digest != expected) bench::die("the digests differ");
    start = bench::Clock::now();
    if (openssl_digest(file) != expected) bench::die("openssl changed its mind");
    reference.push_back(bench::ms_since(start));
  }
  const double a = bench::median(ours), b = bench::median(reference);
  std::printf("file_sha256 of %llu MB: %.0f ms median; openssl dgst -sha256: %.0f ms median; ratio %.3f\n",
              static_cast<unsigned long long>(megabytes), a, b, a / b);
  fs::remove(file);
  return 0;
}
