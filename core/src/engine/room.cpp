/*
 * Estimates whether the row store made from a source will fit on the disk, and words the refusal
 * when it will not. The room_for overloads lead to the one that takes a Source and a number of
 * free bytes. That one tries a cheap guess from the file size first, and copies a real sample only
 * when the guess does not fit. The sample's ratio needs the average row size, which
 * sample_row_bytes can work out from the text.
 */
#include "engine/room.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/memory_text.hpp"
#include "engine/one_integer.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/source_kind.hpp"
#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

std::uint64_t with_half(std::uint64_t bytes) {
  return bytes + bytes / 2;
}

std::uint64_t scaled(std::uint64_t size, double factor) {
  return static_cast<std::uint64_t>(static_cast<double>(size) * factor);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out;
  // An overflowing product becomes the largest value, since a wrapped one could be small and would
  // inflate the ratio.
  return __builtin_mul_overflow(a, b, &out) ? ~std::uint64_t{0} : out;
}

// A line of the row-size sample, never longer than this: a file with only carriage returns,
// or one huge line, must not be held whole.
constexpr std::size_t MAX_SAMPLE_LINE = 4 << 20;

// Reads one line without its end (a line feed, a carriage return, or both in that order).
// False at the end of the input, or when the line runs past MAX_SAMPLE_LINE (line then holds
// one byte more than the cap).
bool bounded_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c = getc_unlocked(in); c != EOF; c = getc_unlocked(in)) {
    if (c == '\n') return true;
    if (c == '\r') {
      // The byte after a carriage return goes back unless it is a line feed, so "\r\n" ends one
      // line and "\r\r" ends two.
      if (int next = getc_unlocked(in); next != '\n' && next != EOF) std::ungetc(next, in);
      return true;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() > MAX_SAMPLE_LINE) return false;
  }
  // A last line without a line end still counts.
  return !line.empty();
}

}  // namespace

std::string no_room_message(std::string_view name, std::uint64_t need, std::uint64_t free_bytes) {
  // The subtraction is guarded because these unsigned numbers would wrap when more is free than
  // needed.
  return "There is not enough space on this computer to open " + std::string(name) + ". Opening it needs about " +
         human_bytes(need) + ", and there is " + human_bytes(free_bytes) + " free. Make about " +
         human_bytes(need > free_bytes ? need - free_bytes : 0) + " of space and try again.";
}

std::optional<std::string> room_for(const Env& env, const Source& source) {
  auto folder = env.session();
  if (!folder) return folder.error();
  return room_for(env, source, free_space(*folder));
}

std::optional<std::string> room_for(const Env& env, const std::filesystem::path& source,
                                    std::optional<std::uint64_t> free_bytes) {
  return room_for(env, resolve_source(source), free_bytes);
}

std::optional<std::string> room_for(const Env& env, const Source& source, std::optional<std::uint64_t> free_bytes) {
  // An unknown size or unknown free space does not block the load.
  if (source.parquet() || !source.size || !free_bytes) return std::nullopt;
  const std::uint64_t size = *source.size;
  // A source of 1,000,000,000 bytes is first taken to need 1,275,000,000: 0.85 of its size, and
  // half as much again.
  std::uint64_t need = with_half(scaled(size, 0.85));
  if (*free_bytes >= need) return std::nullopt;
  // The measured ratio replaces the guess but never counts as less than 0.05; if measuring fails,
  // the guess stands and the file is refused.
  if (auto ratio = measure_store_ratio(env, source)) need = with_half(scaled(size, std::max(*ratio, 0.05)));
  if (*free_bytes >= need) return std::nullopt;
  const auto& path = source.path;
  std::string name = path.has_filename() ? text::lossy_utf8(path.filename().native()) : "this file";
  return no_room_message(name, need, *free_bytes);
}

std::optional<double> measure_store_ratio(const Env& env, const Source& source) {
  const std::uint64_t columns = std::max<std::uint64_t>(source.columns().value_or(1), 1);
  // Three row groups' worth of rows, but at most 200,000, which bounds the cost of the sample.
  std::uint64_t limit = std::min<std::uint64_t>(3 * row_group_size(columns), 200'000);
  if (!source.row_bytes) return std::nullopt;

  auto folder = env.session();
  if (!folder) return std::nullopt;
  std::filesystem::path probe = *folder / ("zarnu-probe-" + std::to_string(::getpid()) + ".parquet");
  if (!env.register_file(probe)) return std::nullopt;
  auto con = memory_db(env);
  if (!con) return std::nullopt;
  auto readable = glob_free(env, source.path);
  if (!readable) return std::nullopt;
  std::string reader = text_reader(path_text(*readable), false);

  auto copied = con->exec(store_copy(env, "SELECT * FROM " + reader + " LIMIT " + std::to_string(limit), probe, columns));
  std::error_code error;
  // The size has to be read before the probe is removed on the next line.
  std::uint64_t probe_bytes = copied ? std::filesystem::file_size(probe, error) : 0;
  env.remove_owned(probe);
  std::expected<std::int64_t, std::string> rows = std::unexpected("");
  if (copied && !error)
    rows = one_integer(*con, "SELECT count(*) FROM (SELECT 1 FROM " + reader + " LIMIT " + std::to_string(limit) + ")");
  // Only a link made by glob_free is removed; without this test the source's own path would be
  // passed on for removal.
  if (*readable != source.path) env.remove_owned(*readable);
  if (!rows || *rows <= 0) return std::nullopt;
  // The source may hold fewer rows than the limit, so the counted rows are used: 100,000 rows of
  // 50 bytes are 5,000,000 source bytes, and a probe of 2,000,000 gives 0.4.
  std::uint64_t divisor = saturating_mul(static_cast<std::uint64_t>(*rows), *source.row_bytes);
  if (divisor == 0) return std::nullopt;
  return static_cast<double>(probe_bytes) / static_cast<double>(divisor);
}

std::optional<std::uint64_t> sample_row_bytes(const std::filesystem::path& source) {
  if (is_parquet(source)) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(source.c_str(), "rb"), &std::fclose);
  if (!file || is_compressed(file.get())) return std::nullopt;
  // The sample has to start at the header, wherever the compression check left the position.
  std::rewind(file.get());
  return sample_row_bytes(file.get());
}

std::optional<std::uint64_t> sample_row_bytes(std::FILE* in) {
  std::string line;
  // The first line is taken as the header and left out of the average.
  if (!bounded_line(in, line)) return std::nullopt;
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  while (count < 200 && bounded_line(in, line)) {
    if (!text::valid_utf8(line)) return std::nullopt;
    // The added byte stands for the line end: lines of 9 and 11 bytes average 11.
    total += line.size() + 1;
    ++count;
  }
  // The loop also ends on a read error or an overlong line, and neither may pass for a normal end
  // of file.
  if (std::ferror(in) || line.size() > MAX_SAMPLE_LINE || count == 0) return std::nullopt;
  return std::max<std::uint64_t>(total / count, 1);
}

}  // namespace zarnu::engine
