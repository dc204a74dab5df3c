#pragma once

// A cross-tabulation of a relation: row labels from one column, column labels from another, and in each cell an
// aggregate of a measure (or a row count). One grouped statement reads the relation once and gives the cells,
// every row and column total and the grand total; labels are ranked busiest first and cut at the caller's limits
// inside that statement, so only the kept labels' cells leave the engine. Totals always cover the labels cut off.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::pivot {

struct Pivot {
  std::vector<std::string> rows;  // row labels, busiest first, at most the row limit
  std::vector<std::string> cols;  // column labels, the same way
  // One list per row label, one entry per column label; empty where no row carries the pair or the aggregate
  // is NULL.
  std::vector<std::vector<std::optional<double>>> cells;
  std::vector<std::optional<double>> row_totals;  // over every row of the label, cut-off columns included
  std::vector<std::optional<double>> col_totals;
  std::optional<double> grand;  // over every row
  bool more_rows = false;       // there were more row labels than the limit
  bool more_cols = false;
  bool operator==(const Pivot&) const = default;
};

// The same table with only the cells that hold a value, as a pivot written to a file keeps it: a wide pivot is
// mostly empty, and a dense one of the largest size allowed would not fit in memory.
struct Cell {
  std::uint32_t row = 0, col = 0;  // positions in rows and cols
  double value = 0;
  bool operator==(const Cell&) const = default;
};
struct SparsePivot {
  std::vector<std::string> rows, cols;
  std::vector<Cell> cells;  // by row, then by column
  std::vector<std::optional<double>> row_totals, col_totals;
  std::optional<double> grand;
  bool more_rows = false, more_cols = false;
  bool operator==(const SparsePivot&) const = default;
};

// The statement pivot runs: one row per kept cell, kept row total, kept column total and the grand total, as
// (row label, column label, row grouped away, column grouped away, aggregate, row count). Labels are ranked by
// their row count, largest first, then in byte order ("B" before "a"); the totals of the first limit + 1 of each
// are kept, so that the caller sees whether more exist, and the cells of the first limit only. NULL and blank labels are one label "". The source columns are read
// under names of the statement's own, so any column name works as a label or a measure.
std::string pivot_sql(std::string_view relation, std::string_view row_col, std::string_view col_col,
                      const std::optional<std::string>& measure, std::string_view agg, std::uint64_t row_limit,
                      std::uint64_t col_limit);

// Runs pivot_sql on the connection and files its rows. An aggregate word outside the seven of agg_expr (or no
// measure) counts rows; every number is then a row count. The engine's failure (an interrupt with the cancelled
// kind) is returned unchanged; no partial pivot is returned.
std::expected<Pivot, Failure> pivot(engine::Connection& con, std::string_view relation, std::string_view row_col,
                                    std::string_view col_col, const std::optional<std::string>& measure,
                                    std::string_view agg, std::uint64_t row_limit, std::uint64_t col_limit);

// The same kept sparse, refusing (too large, before the cells are all read) a pivot of more than `most_cells`
// cells holding a value: "This pivot has {n} filled cells, more than can be saved at once ({most_cells}). Narrow
// it with a filter first." The statement is read as the engine streams it, so its answer is never held whole.
std::expected<SparsePivot, Failure> sparse_pivot(engine::Connection& con, std::string_view relation,
                                                 std::string_view row_col, std::string_view col_col,
                                                 const std::optional<std::string>& measure, std::string_view agg,
                                                 std::uint64_t row_limit, std::uint64_t col_limit,
                                                 std::uint64_t most_cells);

}  // namespace zarnu::pivot
