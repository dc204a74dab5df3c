#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.hpp"

// FreeXL gives a true-or-false cell and an error cell alike as a whole number. This reads the
// workbook stream of an XLS file far enough to tell them apart: the compound file's chains to
// the stream, then one sheet's BOOLERR records and the cached true-or-false and error results of
// its formulas. Every offset and length is checked against the file and its record.
namespace zarnu::xlsx {

// The booleans and errors of one sheet, eight bytes each, so a sheet of millions of them stays small.
class BiffFlags {
 public:
  void add(std::uint32_t row, std::uint32_t column, bool error, std::uint8_t value);
  // Sorts what was added; later additions of the same cell win.
  void finish();
  // The cell's boolean or error, or an empty cell when it has none.
  Cell find(std::uint64_t row, std::uint64_t column) const;

 private:
  struct Flag {
    std::uint32_t row;
    std::uint16_t column;
    std::uint8_t error, value;
  };
  std::vector<Flag> flags_;
};

// The flags of the named sheet; none for a sheet not found.
std::expected<BiffFlags, std::string> biff_flags(const std::filesystem::path& path, std::string_view sheet);

}  // namespace zarnu::xlsx
