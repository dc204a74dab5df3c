#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.hpp"

// What every workbook format offers: its sheets in order, and one sheet's cells streamed in sheet
// order (rows ascending, cells ascending within a row), empty formatted cells included.
namespace zarnu::xlsx {

// Receives one cell: row and column counted from 0. An error stops the stream and is passed on.
using CellSink = std::function<std::expected<void, std::string>(std::uint64_t row, std::uint64_t column, Cell&&)>;

class Workbook {
 public:
  virtual ~Workbook() = default;
  // The sheet names in workbook order; a format that keeps them beside its cells reads them on the
  // first call, so staging one sheet never has to read the cells twice.
  virtual std::expected<std::vector<std::string>, std::string> sheet_names() = 0;
  // Streams the named sheet's cells. A sheet of that name that does not exist is an error.
  virtual std::expected<void, std::string> cells(std::string_view sheet, const CellSink& sink) = 0;
  // Bytes of the file read so far, for progress.
  virtual std::uint64_t bytes_read() const = 0;
};

// Opens a workbook by its extension's format; other extensions try every format in turn. The
// error is the reader's text.
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path);

// The readers of each format.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path);
// How an XLSX sheet part is read: cut at row ends into pieces of about piece_bytes that this many
// threads parse side by side while it is inflated; no threads reads it in one pass. By default
// two thirds of the machine's cores, at most ten: parsing is most of the time a sheet takes. Pieces
// of a megabyte keep the text and cells in flight small enough for that many. The shared strings
// are cut the same way, at item ends.
struct SheetSplit {
  std::size_t piece_bytes = 1 << 20;
  unsigned threads = default_threads();
  static unsigned default_threads();
};
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path, SheetSplit split);
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, std::string> open_ods(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, std::string> open_xls(const std::filesystem::path& path);

// The text a reader gives for a sheet name that the workbook does not have.
std::string no_such_sheet(std::string_view sheet);

}  // namespace zarnu::xlsx
