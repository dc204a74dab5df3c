// Speed of the byte-by-byte CSV grammar: the scanner's plain kernel and the record reader, each
// against a count of line feeds over the same bytes (the floor any byte loop pays), with the
// fastest block kernel alongside. Rounds alternate and the median is shown.
//   cmake --build build-rel --target bench_record_step && build-rel/bench/bench_record_step [MB=256]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/csv_record_reader.hpp"
#include "index/record_scanner.hpp"
#include "support.hpp"

using namespace zarnu::index;
using Clock = std::chrono::steady_clock;

namespace {

// Mixed quoting with doubled quotes, quoted delimiters and now and then a quoted line break.
std::string generate(std::size_t size) {
  // The size is tested before a whole record is added, so the text ends with a line feed and
  // passes the requested size by less than one record.
  std::string out = "id,name,note,date,amount,city\n";
  for (int i = 0; out.size() < size; ++i) {
    std::string n = std::to_string(100000 + i * 7919 % 900000);
    std::string note =
        i % 40 == 0 ? "\"first line\nsecond, line\"" : (i % 3 ? "plain note" : "\"a \"\"quoted\"\" word\"");
    // Quoting the second field puts a delimiter inside quotes in each record, so a reader that
    // split on bare commas would find more than the six fields.
    out += n + ",\"Smith, " + n + "\"," + note + ",2024-03-" + std::to_string(10 + i % 18) + "," +
           std::to_string(i % 1000) + ".5,Paris\n";
  }
  return out;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Results are stored here because a volatile write can't be dropped; without it the compiler could
// remove a counting loop whose total nobody reads.
volatile std::size_t sink;

// Line breaks inside quotes are counted too, so the total is higher than the number of records.
// Only the time is used.
double time_newlines(const std::string& bytes) {
  auto t = Clock::now();
  std::size_t n = 0;
  for (char c : bytes) n += c == '\n';
  sink = n;
  return seconds_since(t);
}

// One scanner takes the pieces in order, because a 1 MiB piece can end in the middle of a record
// or of a quoted field, and the next one has to carry on from there.
double time_scanner(const std::string& bytes, Kernel kernel, std::size_t& records) {
  constexpr std::size_t piece = 1 << 20;
  // Sized for one full piece and handed to each scan again, since the record ends themselves are
  // not read here. It is allocated before the clock starts.
  std::vector<std::uint32_t> ends(RecordScanner::ends_capacity(piece));
  RecordScanner scanner(',', kernel);
  auto t = Clock::now();
  records = 0;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    records += scanner.scan(bytes.data() + at, std::min(piece, bytes.size() - at), ends.data());
  return seconds_since(t);
}

// Unlike the other routes, this one reads from the file, so its time includes the read calls.
// Opening and closing the file stay outside the clock.
double time_reader(const std::filesystem::path& path, std::size_t& records) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::exit(1);
  CsvRecordReader reader(fd, 0, 1 << 20, ',');
  auto t = Clock::now();
  records = 0;
  std::size_t fields = 0;
  for (;;) {
    auto got = reader.next();
    // Two separate answers are tested: an empty result is a read failure and ends the program,
    // while a false value inside it is the normal end of the file.
    if (!got) std::exit(1);
    if (!*got) break;
    ++records;
    fields += reader.size();
  }
  sink = fields;
  const double s = seconds_since(t);
  ::close(fd);
  return s;
}

using zarnu::bench::median;

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 256.0;
  const std::string bytes = generate(static_cast<std::size_t>(mb * 1e6));
  const auto path =
      std::filesystem::temp_directory_path() / ("zarnu-bench-step-" + std::to_string(::getpid()) + ".csv");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the record reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  const double gb = static_cast<double>(bytes.size()) / 1e9;

  std::vector<double> floor, scalar, block, reader;
  std::size_t scalar_records = 0, block_records = 0, reader_records = 0;
  for (int round = 0; round < 7; ++round) {
    floor.push_back(time_newlines(bytes));
    scalar.push_back(time_scanner(bytes, Kernel::Scalar, scalar_records));
    block.push_back(time_scanner(bytes, best_kernel(), block_records));
    reader.push_back(time_reader(path, reader_records));
  }
  std::filesystem::remove(path);
  // Both kernels must find the same number of records. The reader may be one above them: with 100
  // from the scanner, 101 passes and 102 stops the run.
  if (scalar_records != block_records || scalar_records + 1 < reader_records) {
    std::fprintf(stderr, "record counts differ: %zu %zu %zu\n", scalar_records, block_records, reader_records);
    return 1;
  }
  auto line = [&](const char* label, const std::vector<double>& runs) {
    const double s = median(runs);
    // The last figure divides the floor's median by this route's: 0.10 s against 0.40 s shows
    // 0.25x, and above 1 means faster than counting line feeds.
    std::printf("  %-22s median %.3f s  %.2f GB/s  %.2fx the line-feed count\n", label, s, gb / s, median(floor) / s);
  };
  std::printf("%.2f GB, %zu records\n", gb, scalar_records);
  line("line-feed count", floor);
  line("scanner, plain kernel", scalar);
  line("scanner, block kernel", block);
  line("record reader", reader);
}
