#pragma once

// The queries behind splitting a column on a separator (taken literally): how many pieces its values have at
// most and a preview of the values with the most pieces, each over the rows the view shows; and the distinct
// values of a column as the view exports it, the list a per-value export walks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/view.hpp"

namespace zarnu::view {

// The largest number of pieces a cell of the column has; 0 for an empty separator (no query), no rows or only
// NULL cells.
std::expected<std::uint64_t, Failure> split_parts(engine::Connection& con, std::span<const std::string> cols,
                                                  const state::View& view, std::string_view column,
                                                  std::string_view sep);

// Up to limit rows of `parts` texts, the cells with the most pieces first: pieces 0 .. parts-2, then the rest of
// the cell from piece parts-1 on, separators kept. A missing piece reads as empty text. parts 0: no query.
std::expected<std::vector<std::vector<std::string>>, Failure> split_sample(
    engine::Connection& con, std::span<const std::string> cols, const state::View& view, std::string_view column,
    std::string_view sep, std::size_t parts, std::uint64_t limit);

// The distinct values of the column in the view's export (masks and transforms applied, read under the name
// the grid shows), as text in ascending byte order. A NULL cell reads as empty text and sorts first, so a
// column with both NULL and empty cells lists "" twice. A column the view does not show fails with the
// database's error.
std::expected<std::vector<std::string>, Failure> split_values(engine::Connection& con, std::span<const std::string> cols,
                                                              const state::View& view, std::string_view column);

}  // namespace zarnu::view
