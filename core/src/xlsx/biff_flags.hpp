#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "xlsx/cell.hpp"

// FreeXL gives a true-or-false cell and an error cell alike as a whole number. This reads the
// workbook stream of an XLS file far enough to tell them apart: the compound file's chains to
// the stream, then one sheet's BOOLERR records and the cached true-or-false and error results of
// its formulas. Every offset and length is checked against the file and its record.
namespace zarnu::xlsx {

// The booleans and errors of the named sheet, by row and column; none for a sheet not found.
using BiffFlags = std::map<std::pair<std::uint64_t, std::uint64_t>, Cell>;
std::expected<BiffFlags, std::string> biff_flags(const std::filesystem::path& path, std::string_view sheet);

}  // namespace zarnu::xlsx
