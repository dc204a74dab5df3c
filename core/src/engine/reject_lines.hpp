#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// A rejected record's text without the line break the reader leaves in front of it in CRLF
// files and after a blank line.
std::string_view own_text(std::string_view csv_line);

// The 1-based line of the file at each byte offset (ascending), counting line feeds and lone
// carriage returns before it; nothing when the file cannot be read.
std::optional<std::vector<std::uint64_t>> lines_at(const std::filesystem::path& file,
                                                   const std::vector<std::uint64_t>& offsets);

// Where a rejected record with this text begins in the file, near the offset the reader gave
// (which can be a few bytes off): a position holding the text just after a line end. The
// offset itself when nothing near matches.
std::uint64_t record_start(int fd, std::uint64_t offset, std::string_view text);

// Builds the rejects table from the reader's reject_errors: one row per record with its own
// text and its line number in the file (the reader's record count when the file's bytes
// are not what it read, as in a compressed file).
std::expected<void, Failure> keep_rejects(Connection& con, const std::filesystem::path& source, std::uint64_t kept);

}  // namespace zarnu::engine
