#pragma once

// A wide relation's cells as one row each (column position, text) in a temporary table of the connection. A
// statement over a relation costs more the more columns the relation has, even when it names a few of them, so
// the column checks of a wide file read this table instead: each pass is then one statement grouped by column in
// place of one statement per batch of columns.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// The reference to a cell's text in the items of `Cells::count`; a kept table's row id and column position.
inline constexpr std::string_view CELL_VALUE = "v";
inline constexpr std::string_view CELL_ROW = "r";
inline constexpr std::string_view CELL_COLUMN = "c";
// The kept table of a loaded file's cells, which pages of a wide file read.
inline constexpr std::string_view PAGE_CELLS = "__cells";
// The widest relation still checked a batch of columns at a time, and the most cells the table may hold.
inline constexpr std::size_t NARROW_COLUMNS = 64;
inline constexpr std::uint64_t MOST_CELLS = 2'000'000;
// No more rows than the checks' samples read, so that a sample of the relation is the whole of it.
inline constexpr std::uint64_t MOST_CELL_ROWS = 50000;

class Cells {
 public:
  // The table of `cols` in `relation` when the relation is wider than NARROW_COLUMNS and small enough to be held
  // whole; none otherwise. The table lives until `drop` or the connection's end; with a name to keep it under, it
  // is a table of the database instead, with each cell's row id (the relation's __rid), in row id order.
  static std::expected<std::optional<Cells>, Failure> of(Connection& con, const std::vector<std::string>& cols,
                                                         std::string_view relation, std::string_view keep = {});

  // The cells of the rows first .. end - 1 of a kept table `width` columns wide, in row id order: each row's id
  // and its cells by column position (NULL as none).
  struct Row {
    std::uint64_t rid = 0;
    std::vector<std::optional<std::string>> cells;
  };
  static std::expected<std::vector<Row>, Failure> rows(Connection& con, std::string_view table, std::size_t width,
                                                       std::uint64_t first, std::uint64_t end);

  // Whether every column is in the table.
  bool holds(const std::vector<std::string>& cols) const;
  // Per column of `cols` (all held), in order, the counts of `items`, in which CELL_VALUE names the cell's text.
  std::expected<std::vector<std::vector<std::int64_t>>, Failure> count(Connection& con,
                                                                       const std::vector<std::string>& cols,
                                                                       const std::vector<std::string>& items) const;
  void drop(Connection& con) const;

 private:
  std::string table_;
  std::map<std::string, std::size_t, std::less<>> at_;  // the first position of each name
};

}  // namespace zarnu::engine
