#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/source.hpp"
#include "files/env.hpp"

namespace zarnu::engine {

// The sentence that refuses to open a file for lack of disk space, or nothing when the copy
// fits or the space cannot be told.
std::optional<std::string> room_for(const Env& env, const Source& source);

// The same against a known number of free bytes beside the working folder.
std::optional<std::string> room_for(const Env& env, const Source& source, std::optional<std::uint64_t> free_bytes);
std::optional<std::string> room_for(const Env& env, const std::filesystem::path& source,
                                    std::optional<std::uint64_t> free_bytes);

// Bytes of row store per byte of source, measured by copying a sample.
std::optional<double> measure_store_ratio(const Env& env, const Source& source);

// The average bytes of a data line over up to 200 lines after the header; a line ends at a
// line feed, a carriage return or both, and nothing comes of a line past a few megabytes.
// None for compressed and Parquet files.
std::optional<std::uint64_t> sample_row_bytes(const std::filesystem::path& source);
// The same from the file's current position, whatever it holds.
std::optional<std::uint64_t> sample_row_bytes(std::FILE* file);

std::string no_room_message(std::string_view name, std::uint64_t need, std::uint64_t free_bytes);

}  // namespace zarnu::engine
