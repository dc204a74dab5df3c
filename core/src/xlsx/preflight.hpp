#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/workbook.hpp"

// The checks that keep a workbook from expanding to far more than its size on disk: the file's
// size, its archive's entries and their declared sizes, and a sheet's spanned cells.
namespace zarnu::xlsx {

// Nothing when the file is local and passes the file and archive limits; a file that is no ZIP
// archive passes unread. No entry's content is read.
std::expected<void, std::string> preflight(const std::filesystem::path& path);

// The names of every sheet in workbook order, hidden sheets and chart sheets too.
std::expected<std::vector<std::string>, std::string> sheets(const std::filesystem::path& path);

// The opened workbook once the file checks pass and, for formats with sheet limits, the named
// sheet's cells have been streamed once within them.
std::expected<std::unique_ptr<Workbook>, std::string> checked_workbook(const std::filesystem::path& path,
                                                                       std::string_view sheet);

// The smallest and largest row and column of the cells seen so far; refuses the first cell after
// which the largest row or column passes its limit or the spanned rectangle holds too many cells.
class SheetBounds {
 public:
  std::expected<void, std::string> add(std::uint64_t row, std::uint64_t column);
  bool any() const { return any_; }
  std::uint64_t first_row() const { return min_row_; }
  std::uint64_t first_column() const { return min_column_; }
  std::uint64_t width() const { return any_ ? max_column_ - min_column_ + 1 : 0; }

 private:
  bool any_ = false;
  std::uint64_t min_row_ = 0, max_row_ = 0, min_column_ = 0, max_column_ = 0;
};

// Preflight, then the workbook opened, its reader's failure worded for the user.
std::expected<std::unique_ptr<Workbook>, std::string> opened_workbook(const std::filesystem::path& path);

}  // namespace zarnu::xlsx
