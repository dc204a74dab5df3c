/*
 * Sorts files by extension or by their first bytes. The two name tests never touch the disk, while
 * the compression test reads up to four bytes, through a handle of its own or the caller's.
 */
#include "engine/source_kind.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "text/case.hpp"

namespace zarnu::engine {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return text::ascii_lower(x) == text::ascii_lower(y); });
}

}  // namespace

bool is_parquet(const std::filesystem::path& path) {
  // extension() is empty for "x" and ".parquet" and keeps its leading dot otherwise.
  std::string ext = path.extension().string();
  // Needed before substr(1), which throws on an empty view.
  if (ext.empty()) return false;
  std::string_view bare = std::string_view(ext).substr(1);
  return same_letters(bare, "parquet") || same_letters(bare, "pq");
}

bool is_json(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  std::string_view bare = std::string_view(ext).substr(1);
  // The whole extension must match, so "a.json.gz" is not JSON here: its extension is ".gz".
  return same_letters(bare, "json") || same_letters(bare, "jsonl") || same_letters(bare, "ndjson");
}

bool is_compressed(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool compressed = is_compressed(file);
  std::fclose(file);
  return compressed;
}

// Moves the caller's position by up to four bytes; rewind before reading the head again.
bool is_compressed(std::FILE* file) {
  std::array<unsigned char, 4> magic{};
  std::size_t got = std::fread(magic.data(), 1, magic.size(), file);
  // Two bytes settle gzip, so a file of two or three bytes can still match; Zstandard needs all
  // four.
  if (got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B) return true;
  return got == 4 && magic[0] == 0x28 && magic[1] == 0xB5 && magic[2] == 0x2F && magic[3] == 0xFD;
}

}  // namespace zarnu::engine
