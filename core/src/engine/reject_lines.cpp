#include "engine/reject_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/rejects.hpp"
#include "engine/source_kind.hpp"
#include "files/fd.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

constexpr std::uint64_t SLACK = 4;

std::optional<std::uint64_t> to_u64(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), out);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return out;
}

}  // namespace

std::string_view own_text(std::string_view csv_line) {
  const std::size_t start = csv_line.find_first_not_of("\r\n");
  return start == std::string_view::npos ? std::string_view() : csv_line.substr(start);
}

std::optional<std::vector<std::uint64_t>> lines_at(const std::filesystem::path& file,
                                                   const std::vector<std::uint64_t>& offsets) {
  std::vector<std::uint64_t> out;
  out.reserve(offsets.size());
  if (offsets.empty()) return out;
  files::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  std::uint64_t at = 0;    // file offset of buffer[0]
  std::uint64_t line = 1;  // the line at offset `at`
  bool after_cr = false;   // the byte before `at` was a carriage return
  std::size_t next = 0;
  while (next < offsets.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(got);
    // Counts the line ends in buffer[from, to), the carriage return at the end waiting on the
    // next byte to know whether it ends a line by itself.
    auto count = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
          ++line;
        } else if (after_cr) {
          ++line;
        }
        after_cr = c == '\r';
      }
    };
    std::size_t done = 0;
    while (next < offsets.size() && offsets[next] < at + size) {
      const auto upto = static_cast<std::size_t>(std::max(offsets[next], at) - at);
      count(done, upto);
      done = upto;
      // A carriage return just before the offset ends the line unless a line feed follows.
      out.push_back(line + (after_cr && buffer[upto] != '\n' ? 1 : 0));
      ++next;
    }
    if (size == 0) {
      // Past the end: every further offset is on the last line.
      for (; next < offsets.size(); ++next) out.push_back(line + (after_cr ? 1 : 0));
      break;
    }
    count(done, size);
    at += size;
  }
  return out;
}

std::uint64_t record_start(int fd, std::uint64_t offset, std::string_view text) {
  if (text.empty()) return offset;
  const std::uint64_t from = offset > SLACK ? offset - SLACK : 0;
  std::string window(static_cast<std::size_t>(offset - from + SLACK) + text.size(), '\0');
  const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(from));
  if (got <= 0) return offset;
  window.resize(static_cast<std::size_t>(got));
  std::optional<std::uint64_t> best;
  for (std::size_t i = 0; i + text.size() <= window.size(); ++i) {
    const std::uint64_t here = from + i;
    const bool at_line_start = here == 0 || (i > 0 && (window[i - 1] == '\n' || window[i - 1] == '\r'));
    if (!at_line_start || std::string_view(window).substr(i, text.size()) != text) continue;
    const auto distance = [&](std::uint64_t p) { return p > offset ? p - offset : offset - p; };
    if (!best || distance(here) < distance(*best)) best = here;
  }
  return best.value_or(offset);
}

std::expected<void, Failure> keep_rejects(Connection& con, const std::filesystem::path& source, std::uint64_t kept) {
  // The engine keeps the texts, which may be long; only their first characters come out here,
  // enough to find where each record begins.
  const std::string own = "ltrim(coalesce(csv_line, ''), chr(13) || chr(10))";
  if (auto ok = con.run(
          "CREATE OR REPLACE TEMP TABLE reject_pick AS SELECT line, coalesce(line_byte_position, 0) "
          "AS offset_in_file, coalesce(column_name, '') AS column_name, coalesce(error_type, '') AS error_type, " +
          own +
          " AS csv_line, coalesce(error_message, '') AS error_message FROM reject_errors QUALIFY "
          "row_number() OVER (PARTITION BY line ORDER BY column_idx) = 1 ORDER BY line LIMIT " +
          std::to_string(kept) + ";");
      !ok)
    return ok;
  auto rows = con.fetch("SELECT line, offset_in_file, left(csv_line, 256) FROM reject_pick ORDER BY line");
  ZARNU_PROPAGATE(rows);

  std::vector<std::uint64_t> starts;
  std::optional<std::vector<std::uint64_t>> lines;
  if (!is_compressed(source)) {
    files::Fd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      for (const auto& row : rows->cells)
        starts.push_back(record_start(fd.get(), to_u64(row[1]).value_or(0), row[2].value_or("")));
      // The reader's records come in file order; a start out of order means the offsets are not
      // this file's, and its own count is kept.
      if (std::is_sorted(starts.begin(), starts.end())) lines = lines_at(source, starts);
    }
  }

  if (auto ok = con.run("CREATE OR REPLACE TEMP TABLE reject_at (line BIGINT, file_line BIGINT);"); !ok) return ok;
  constexpr std::size_t BATCH = 1000;
  for (std::size_t first = 0; lines && first < rows->cells.size(); first += BATCH) {
    std::string sql = "INSERT INTO reject_at VALUES ";
    const std::size_t last = std::min(first + BATCH, rows->cells.size());
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) sql += ", ";
      sql += "(" + std::to_string(to_u64(rows->cells[i][0]).value_or(0)) + ", " + std::to_string((*lines)[i]) + ")";
    }
    if (auto ok = con.run(sql + ";"); !ok) return ok;
  }
  auto done = con.run(std::string("CREATE OR REPLACE TABLE ") + REJECTS_TABLE +
                       " AS SELECT coalesce(a.file_line, p.line) AS line, p.column_name, p.error_type, p.csv_line, "
                       "p.error_message FROM reject_pick p LEFT JOIN reject_at a USING (line) ORDER BY p.line;");
  (void)con.exec("DROP TABLE IF EXISTS reject_pick; DROP TABLE IF EXISTS reject_at;");
  return done;
}

}  // namespace zarnu::engine
