/*
 * Gives each cell a kind, folds the kinds of a column into one, and names the SQL type for the
 * result. A fold starts from Empty, which gives way to whatever kind comes first.
 */
#include "xlsx/column_kind.hpp"

#include "xlsx/serial_date.hpp"

namespace zarnu::xlsx {

ColumnKind cell_kind(const Cell& cell) {
  struct Visit {
    ColumnKind operator()(const Empty&) const { return ColumnKind::Empty; }
    ColumnKind operator()(std::int64_t) const { return ColumnKind::Whole; }
    ColumnKind operator()(double) const { return ColumnKind::Decimal; }
    ColumnKind operator()(bool) const { return ColumnKind::Boolean; }
    ColumnKind operator()(const Text&) const { return ColumnKind::Text; }
    ColumnKind operator()(const IsoDateTime& v) const {
      // Ten characters is the length of a bare date such as 2024-01-31; other lengths count as
      // carrying a time.
      return v.value.size() == 10 ? ColumnKind::Date : ColumnKind::DateTime;
    }
    ColumnKind operator()(const IsoDuration&) const { return ColumnKind::Text; }
    ColumnKind operator()(ErrorName) const { return ColumnKind::Text; }
    // A serial with no calendar date-time is written as its number, which no date column takes.
    ColumnKind operator()(const Serial& v) const {
      auto at = serial_date(v.days, v.date1904);
      if (!at) return ColumnKind::Text;
      // A whole day count such as 45000 is a Date, while 45000.5 falls at noon and is a DateTime.
      return at->midnight() ? ColumnKind::Date : ColumnKind::DateTime;
    }
  };
  return std::visit(Visit{}, cell);
}

// The order of cells does not change the result. Whole, Empty, Decimal gives Decimal; one Date
// more gives Text, and Text then stays whatever follows.
ColumnKind merge(ColumnKind column, ColumnKind cell) {
  if (cell == ColumnKind::Empty) return column;
  if (column == ColumnKind::Empty || column == cell) return cell;
  auto either = [&](ColumnKind a, ColumnKind b) { return (column == a && cell == b) || (column == b && cell == a); };
  if (either(ColumnKind::Whole, ColumnKind::Decimal)) return ColumnKind::Decimal;
  if (either(ColumnKind::Date, ColumnKind::DateTime)) return ColumnKind::DateTime;
  return ColumnKind::Text;
}

std::string_view table_type(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Whole:
      return "BIGINT";
    case ColumnKind::Decimal:
      return "DOUBLE";
    case ColumnKind::Boolean:
      return "BOOLEAN";
    case ColumnKind::Date:
      return "DATE";
    case ColumnKind::DateTime:
      return "TIMESTAMP";
    case ColumnKind::Empty:
    case ColumnKind::Text:
      return "VARCHAR";
  }
  return "VARCHAR";
}

}  // namespace zarnu::xlsx
