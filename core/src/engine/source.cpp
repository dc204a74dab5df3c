/*
 * Gathers the facts about a file in order of cost: the kind from its name, the size from the file
 * system, then compression, header and line size from one open handle. Each early return leaves
 * the remaining fields at their defaults, so an unreadable file still yields a usable Source.
 */
#include "engine/source.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include "engine/room.hpp"
#include "engine/source_kind.hpp"

namespace zarnu::engine {

std::optional<std::uint64_t> Source::columns() const {
  if (!header) return std::nullopt;
  // Delimiters stand between columns: a largest count of 3 means 4 columns.
  return header->largest() + 1;
}

Source resolve_source(const std::filesystem::path& path) {
  Source source;
  source.path = path;
  source.kind = is_parquet(path) ? Source::Kind::parquet : is_json(path) ? Source::Kind::json : Source::Kind::text;
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (!error) source.size = size;
  if (source.parquet()) return source;

  // One open for all three looks; each starts again at the first byte.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return source;
  source.compressed = is_compressed(file.get());
  // Compressed bytes show neither delimiters nor lines, so header and row_bytes stay empty.
  if (source.compressed) return source;
  std::rewind(file.get());
  source.header = first_line_tally(file.get());
  std::rewind(file.get());
  source.row_bytes = sample_row_bytes(file.get());
  return source;
}

}  // namespace zarnu::engine
