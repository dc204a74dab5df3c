#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/env.hpp"

// Staging one sheet as a Parquet file in the run's session folder, which the ordinary open path
// then reads as the tab's row store. The sheet is streamed once; its rows wait in an in-memory
// table that spills to a folder of its own, and nothing reaches the destination unless the whole
// sheet passed its limits.
namespace zarnu::xlsx {

// Shared with the caller while a sheet is staged: it may set stop from another thread, and
// reads how far the staging has come.
struct Progress {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> rows{0};
  std::atomic<std::uint64_t> bytes{0};
};

struct Staged {
  std::uint64_t rows = 0;
  std::vector<std::string> columns;
};

// A fresh path "zarnu-sheet-{64 hex}.parquet" in the session folder; neither made nor registered.
std::expected<std::filesystem::path, std::string> private_staging(const Env& env);

// Writes the sheet to destination as Parquet (sealed when working copies are): its columns in
// sheet order named from the header row, typed by their cells, one row per data row in order.
// A stop request ends it with "cancelled".
std::expected<Staged, std::string> to_private_store(const Env& env, const std::filesystem::path& workbook,
                                                    std::string_view sheet, const std::filesystem::path& destination,
                                                    Progress* progress = nullptr);

}  // namespace zarnu::xlsx
