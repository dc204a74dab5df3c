#pragma once

// Looking for a text in a view: the next cell holding it (the grid's find) and every cell matching it (the
// search across tabs). Both read a relation in the caller's position column and change nothing.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::view {

// The row at a grid position and the first column, in the order given, that holds the text.
struct FindHit {
  std::int64_t pos = 0, rid = 0, col = 0;
  bool operator==(const FindHit&) const = default;
};

// A matching cell: its text cut to SEARCH_TEXT_CHARS (NULL as empty) and 1.0 for containment, else its
// similarity.
struct SearchHit {
  std::uint64_t pos = 0;
  std::size_t col = 0;
  std::string text;
  double score = 0;
};

inline constexpr std::size_t SEARCH_TEXT_CHARS = 200;

struct SearchFlags {
  bool fuzzy = false;
  bool case_sensitive = false;
};

// "{col} LIKE|ILIKE '%{needle}%' ESCAPE '\'".
std::string contains_test(std::string_view column, std::string_view needle, bool case_sensitive);

// The first row after `from` (before it, backwards) in position order in which a column contains the needle.
// No columns or an empty needle: nothing, and no query runs.
std::expected<std::optional<FindHit>, Failure> find_in(engine::Connection& con, std::string_view relation,
                                                       std::string_view pos_col, std::span<const std::string> columns,
                                                       std::string_view needle, std::int64_t from, bool backwards,
                                                       bool case_sensitive);

// The same over a kept table of a file's cells (engine::Cells) `width` columns wide, where positions are the
// searched columns' places among them and the row id is the position: for a view with no edit, whose cells are
// the file's (cell_positions). The hit's column is an index into positions.
std::expected<std::optional<FindHit>, Failure> find_in_cells(engine::Connection& con, std::string_view table,
                                                             std::size_t width, std::span<const std::size_t> positions,
                                                             std::string_view needle, std::int64_t from,
                                                             bool backwards, bool case_sensitive);

// Every matching cell of the columns in one pass, at most `limit`. Without fuzzy mode only containing cells,
// in the engine's scan order; fuzzy mode adds cells or words resembling the needle (within 2 characters of
// its length, the same digits) at 0.94 or more, best first, ties by position. `stopped` is asked between the
// two statements of fuzzy mode, since the engine forgets an interrupt that comes between statements.
std::expected<std::vector<SearchHit>, Failure> search_in(engine::Connection& con, std::string_view relation,
                                                         std::string_view pos_col, std::span<const std::string> columns,
                                                         std::string_view needle, SearchFlags flags,
                                                         std::uint64_t limit,
                                                         const std::function<bool()>& stopped = {});

}  // namespace zarnu::view
