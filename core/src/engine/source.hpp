#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/csv_column_count.hpp"

namespace zarnu::engine {

// What opening a file needs to know of it before the copy, found once: by name how it is read, and from one
// look at its head whether it is compressed, the header's delimiters and the size of a typical line. Handed to
// the space check, the line index, the load estimate and the copy, so that none of them reads the head again.
struct Source {
  enum class Kind { text, json, parquet };

  std::filesystem::path path;
  Kind kind = Kind::text;
  // Starts with the gzip or the Zstandard magic.
  bool compressed = false;
  // None when the size cannot be told.
  std::optional<std::uint64_t> size;
  // The first line's tally: none for compressed and Parquet files and for unreadable or empty ones.
  std::optional<DelimiterTally> header;
  // As sample_row_bytes tells it.
  std::optional<std::uint64_t> row_bytes;

  bool parquet() const { return kind == Kind::parquet; }
  bool json() const { return kind == Kind::json; }
  // Text the line index can walk: neither compressed, Parquet nor JSON.
  bool indexable() const { return kind == Kind::text && !compressed; }
  // The header's delimiter; a comma when the header tells nothing.
  char delimiter() const { return header ? header->delimiter() : ','; }
  // As csv_column_count tells it.
  std::optional<std::uint64_t> columns() const;
};

// Looks at the file once (a Parquet file not at all: its name and size say all that is needed).
Source resolve_source(const std::filesystem::path& path);

}  // namespace zarnu::engine
