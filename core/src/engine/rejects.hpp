#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// The table of rejected source lines in every working database.
inline constexpr const char* REJECTS_TABLE = "__rejects";

// What the working database keeps about its rejected lines: their true number (the table
// keeps at most 100,000) and whether the reader could keep them at all.
inline constexpr const char* REJECTS_INFO_TABLE = "__rejects_info";

// One rejected source line.
struct Reject {
  std::string column;
  std::string kind;
  std::string text;     // the whole line as the reader saw it
  std::string message;  // the first line of the reader's message
  std::uint64_t line = 0;
};

// How many lines were rejected; 0 when that cannot be told.
std::uint64_t reject_count(Connection& con);

// Whether the reader could not keep rejected lines, so lines may have been skipped unseen.
bool rejects_uncaptured(Connection& con);

// What to say beside the rejected lines when not all of them can be shown, if anything.
std::optional<std::string> rejects_note(Connection& con);

// One page of rejected lines by line number.
std::expected<std::vector<Reject>, std::string> rejects(Connection& con, std::uint64_t offset, std::uint64_t limit);

// The kept rejected lines whose line numbers are among `lines`, by line number.
std::expected<std::vector<Reject>, std::string> rejects_at(Connection& con, std::span<const std::uint64_t> lines);

// The plain sentence that explains why a line was rejected.
std::string reject_reason(const Reject& reject);

// The text up to its first line feed, without a carriage return before it.
std::string first_line(std::string_view text);

}  // namespace zarnu::engine
