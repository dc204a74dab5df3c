#pragma once

#include <cstdio>
#include <filesystem>

namespace zarnu::engine {

// A Parquet file by name: the extension is "parquet" or "pq" in any letter case.
bool is_parquet(const std::filesystem::path& path);

// A JSON file by name: the extension is "json", "jsonl" or "ndjson" in any letter case.
bool is_json(const std::filesystem::path& path);

// The file begins with the gzip or the Zstandard magic. Unreadable files are not compressed.
bool is_compressed(const std::filesystem::path& path);
// The same from the file's current position.
bool is_compressed(std::FILE* file);

}  // namespace zarnu::engine
