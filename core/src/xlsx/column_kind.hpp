#pragma once

#include <string_view>

#include "xlsx/cell.hpp"

namespace zarnu::xlsx {

// The type of a staged column, in the order of the table below.
enum class ColumnKind { Empty, Whole, Decimal, Boolean, Date, DateTime, Text };

// The kind one cell gives: empty for an empty cell, date or date-time for dates by their time of
// day, text for text, durations, errors and date-styled numbers that give no calendar date-time.
ColumnKind cell_kind(const Cell& cell);

// A column's kind after one more cell: empty cells change nothing, whole and decimal give
// decimal, date and date-time give date-time, any other mix gives text.
ColumnKind merge(ColumnKind column, ColumnKind cell);

// The staged table's type for the kind.
std::string_view table_type(ColumnKind kind);

}  // namespace zarnu::xlsx
