#pragma once

// The rows of a view as the near-duplicate search reads them: each row's id, its place in the view's order and
// the chosen columns' cells as text. At most MOST_ROWS rows are read; a larger view is refused before any row is.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::neardupes {

inline constexpr std::uint64_t MOST_ROWS = 500'000;

struct Row {
  std::uint64_t rid = 0;            // the stable row id
  std::uint64_t pos = 0;            // the value of the view's order column
  std::vector<std::string> values;  // the chosen cells in the chosen order; NULL as ""
  bool operator==(const Row&) const = default;
};

// The sentence for a view of `rows` rows, more than MOST_ROWS.
std::string too_many_rows(std::uint64_t rows);

// The rows of `relation` in the order of its column `order`, with the chosen columns (underlying names) read as
// text. too_large with too_many_rows above MOST_ROWS; the engine's failure as it stands otherwise.
std::expected<std::vector<Row>, Failure> read_rows(engine::Connection& con, std::string_view relation,
                                                   std::string_view order, std::span<const std::string> columns);

}  // namespace zarnu::neardupes
