#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zarnu::engine {

// How often each candidate delimiter occurs outside double quotes in one line.
struct DelimiterTally {
  static constexpr std::array<char, 4> kDelimiters{',', '\t', ';', '|'};
  std::array<std::uint64_t, 4> counts{};

  // The most frequent delimiter; ties go to the earlier one in kDelimiters, so a line
  // without any delimiter reads as comma-separated.
  char delimiter() const;
  std::uint64_t largest() const;
};

DelimiterTally tally_line(std::string_view line);

// The tally of a file's first line (up to and including the first line feed, however long).
// None when the file cannot be opened or read, or is empty.
std::optional<DelimiterTally> first_line_tally(const std::filesystem::path& path);
// The same from the file's current position.
std::optional<DelimiterTally> first_line_tally(std::FILE* file);

// The number of columns of a text file guessed from its first line: the largest delimiter
// tally plus one. None for compressed and Parquet files and for unreadable or empty files.
std::optional<std::uint64_t> csv_column_count(const std::filesystem::path& path);

}  // namespace zarnu::engine
