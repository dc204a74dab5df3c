#pragma once

// The starting pivot proposed for a view: two label columns and a measure, chosen from each column's estimated
// number of distinct values and whether it holds numbers. It runs no query.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace zarnu::pivot {

// Columns of this many distinct values, or fewer, but at least two, make labels.
inline constexpr std::uint64_t LABEL_MOST = 40;

struct Pick {
  std::optional<std::string> row_col, col_col, measure;
  bool operator==(const Pick&) const = default;
};

// Labels come from the non-number columns of 2 to LABEL_MOST values, or from every such column when fewer than
// two are not numbers: the row column the most varied (ties by name in byte order), the column column the least.
// The measure is the number column of the most values above LABEL_MOST that is not a label, the rightmost one
// among equals. `counts` is (column, distinct values) in view order.
Pick pivot_pick(std::span<const std::pair<std::string, std::uint64_t>> counts, const std::set<std::string>& numbers);

}  // namespace zarnu::pivot
