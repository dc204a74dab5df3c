#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace zarnu::index {

// What the background walk of a text file has found, shared by the walk and the tab
// that opened the file. Read the fields under a shared lock of `mutex`; only the walk
// writes them. The walk stops by itself once no one holds the state any more.
struct IndexState {
  mutable std::shared_mutex mutex;
  std::vector<std::string> headers;        // the first record's fields, as read
  std::vector<std::uint64_t> checkpoints;  // entry k: offset of data record k * 1024
  std::optional<std::string> error;        // why the walk stopped early
  std::uint64_t rows = 0;                  // data records counted so far
  std::uint64_t size = 0;                  // file size when the index was made
  std::uint64_t bytes_read = 0;            // where the last counted record begins; size once done
  bool done = false;
  char delimiter = ',';  // picked from the first line: comma, tab, semicolon or pipe
};

// Reads the header record and starts the walk on its own thread; returns at once. The records are split on
// `delimiter`, or without one on the delimiter the first line's tally picks.
std::expected<std::shared_ptr<IndexState>, std::string> start_index(const std::filesystem::path& path);
std::expected<std::shared_ptr<IndexState>, std::string> start_index(const std::filesystem::path& path,
                                                                    char delimiter);

// A data record: its number from 0 and its cells, exactly as many as the headers.
using IndexedRow = std::pair<std::uint64_t, std::vector<std::string>>;

// Up to `count` rows from row `start`, among the rows counted so far. The caller holds
// the state's shared lock. A file cut shorter since gives what is left, without an error.
std::expected<std::vector<IndexedRow>, std::string> read_window(const std::filesystem::path& path,
                                                                const IndexState& state, std::uint64_t start,
                                                                std::uint64_t count);

// How far the walk has got, in whole percent (100 for an empty file). Caller holds the lock.
unsigned scan_percent(const IndexState& state);

}  // namespace zarnu::index
