#pragma once

#include <cstdint>
#include <string_view>

namespace zarnu::xlsx {

inline constexpr std::uint64_t MAX_FILE_BYTES = 536'870'912;
inline constexpr std::uint64_t MAX_ENTRIES = 100'000;
inline constexpr std::uint64_t MAX_INFLATED_BYTES = 536'870'912;
inline constexpr std::uint64_t MAX_ROWS = 1'048'576;
inline constexpr std::uint64_t MAX_COLUMNS = 16'384;
inline constexpr std::uint64_t MAX_CELLS = 8'000'000;

inline constexpr std::string_view TOO_LARGE =
    "This workbook is too large to expand safely. Open a CSV or Parquet copy.";
inline constexpr std::string_view TOO_MANY_ENTRIES = "This workbook contains too many archive entries.";
inline constexpr std::string_view EXPANDS_TOO_FAR = "This workbook expands beyond 512 MB. Open a CSV or Parquet copy.";
inline constexpr std::string_view SHEET_TOO_LARGE =
    "This worksheet needs too much memory to expand safely. Open a CSV or Parquet copy.";

}  // namespace zarnu::xlsx
