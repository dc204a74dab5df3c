/*
 * Reads memory sizes into megabytes, words byte counts for people and asks a volume for its free
 * space. The three functions share no state, and parse_mem gets its number through read_decimal.
 * Sizes are read in steps of 1024 but worded in steps of 1000, so a worded count does not read
 * back as the same amount.
 */
#include "engine/memory_text.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "text/space.hpp"

namespace zarnu::engine {

namespace {

// A run of digits with at most one full stop and at least one digit, as a number.
std::optional<double> read_decimal(std::string_view run) {
  std::size_t dots = 0, digits = 0;
  for (char c : run) (c == '.' ? dots : digits)++;
  if (digits == 0 || dots > 1) return std::nullopt;
  std::string text(run);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::uint64_t parse_mem(std::string_view text) {
  std::string upper(text::trim_ascii_space(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::size_t run = 0;
  while (run < upper.size() && ((upper[run] >= '0' && upper[run] <= '9') || upper[run] == '.')) ++run;
  double number = read_decimal(std::string_view(upper).substr(0, run)).value_or(4096.0);
  // A suffix other than GB or KB, or none, leaves the number as megabytes: "12.7GB" is 13004.8 and
  // is cut to 13004 at the end, while "512KB" is 0.5 and is raised to 1.
  if (upper.size() >= 2) {
    if (upper.ends_with("GB"))
      number *= 1024.0;
    else if (upper.ends_with("KB"))
      number /= 1024.0;
  }
  number = std::max(number, 1.0);
  constexpr double top = 18446744073709551616.0;  // 2^64
  // Converting a double of 2^64 or more to the integer type is undefined, so such a number,
  // infinity included, becomes the largest value first.
  if (!(number < top)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  double x = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Stops at TB, the last unit, however large the number is. 1500000 bytes start as 1500 KB and
  // become "1.5 MB".
  while (x >= 1000.0 && unit < 3) {
    x /= 1000.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, x < 100.0 ? "%.1f %s" : "%.0f %s", x, units[unit]);
  return buffer;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::error_code ec;
    target = std::filesystem::temp_directory_path(ec);
    if (ec) target = "/tmp";
  }
  struct statvfs vfs {};
  if (::statvfs(target.c_str(), &vfs) != 0) return std::nullopt;
  std::uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize;
  // Tested by division because the product itself would wrap round to a small number.
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * size;
}

}  // namespace zarnu::engine
