#pragma once

// Totals of numeric cells over a relation: the status line's count, numeric count, sum and average of one column,
// and the grid's totals row, one aggregate per column from one statement. A cell is a number when it reads as a
// finite float as it stands or after money cleaning (`money_expr`); "NaN" and "Inf" are filled but not numbers.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::engine {

struct Totals {
  std::uint64_t count = 0;    // non-blank cells
  std::uint64_t numeric = 0;  // cells that read as numbers
  std::optional<double> sum, avg;  // absent when no cell reads as a number

  bool operator==(const Totals&) const = default;
};

// One column's totals over the relation. A count that cannot be read (or is negative) is 0, a sum or average that
// cannot be read is absent; a statement that answers no row is an error.
std::expected<Totals, Failure> column_totals(Connection& con, std::string_view relation, std::string_view column);

// The words the totals row takes: "sum", "avg", "min", "max"; any other word sums.
std::string_view totals_agg(std::string_view agg);

// The aggregate of each column's numbers, in order, from one statement; absent where no cell reads as a number.
// No columns run nothing and give nothing.
std::expected<std::vector<std::optional<double>>, Failure> totals_row(Connection& con, std::string_view relation,
                                                                      std::span<const std::string> columns,
                                                                      std::string_view agg);

}  // namespace zarnu::engine
