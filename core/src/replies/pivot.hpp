#pragma once

// The replies of `pivot` (a bounded cross-table of the view) and `pivot_suggest` (a starting pivot and the facts
// on the columns it looked at). Numbers that are missing, NaN or infinite are written null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replies/records.hpp"

namespace zarnu::replies {

struct PivotOut {
  std::vector<std::string> rows, cols;  // labels, busiest first
  std::vector<std::vector<std::optional<double>>> cells;
  std::vector<std::optional<double>> row_totals, col_totals;
  std::optional<double> grand;
  bool more_rows = false, more_cols = false;
  std::string agg;                     // the word actually applied
  std::optional<std::string> measure;  // its underlying name
  static constexpr auto fields = std::make_tuple(
      field("rows", &PivotOut::rows), field("cols", &PivotOut::cols), field("cells", &PivotOut::cells),
      field("row_totals", &PivotOut::row_totals), field("col_totals", &PivotOut::col_totals),
      field("grand", &PivotOut::grand), field("more_rows", &PivotOut::more_rows),
      field("more_cols", &PivotOut::more_cols), field("agg", &PivotOut::agg), field("measure", &PivotOut::measure));
};

// One examined column.
struct ColFacts {
  std::string col;            // the underlying name
  std::uint64_t distinct = 0; // estimated over the view
  bool numeric = false;       // a number column
  bool measurable = false;    // a number column or one of numbers with a few strays
  bool operator==(const ColFacts&) const = default;
  static constexpr auto fields = std::make_tuple(field("col", &ColFacts::col), field("distinct", &ColFacts::distinct),
                                                 field("numeric", &ColFacts::numeric),
                                                 field("measurable", &ColFacts::measurable));
};

struct PivotPick {
  std::optional<std::string> row_col, col_col, measure;
  std::vector<ColFacts> cols;  // in view order
  bool operator==(const PivotPick&) const = default;
  static constexpr auto fields =
      std::make_tuple(field("row_col", &PivotPick::row_col), field("col_col", &PivotPick::col_col),
                      field("measure", &PivotPick::measure), field("cols", &PivotPick::cols));
};

}  // namespace zarnu::replies
