#pragma once

// The workbook writer behind an export of the view to an .xlsx file: the view's rows streamed into sheets of
// at most a fixed number of data rows, each with a bold, frozen header row; every cell a number, a date-time or
// text by a kind decided per column before the first row; the view's colour rules and painted cells carried over
// as solid fills. Nothing touches the destination until the whole workbook is built.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "files/output.hpp"
#include "state/view.hpp"

namespace zarnu::exports {

// How the cells of one exported column are written.
enum class CellKind { Text, Number, Date, DateTime };

// The most columns and data rows a sheet holds (the header takes the first of its 1,048,576 rows).
inline constexpr std::size_t XLSX_MAX_COLUMNS = 16384;
inline constexpr std::uint64_t XLSX_ROWS_PER_SHEET = 1048575;

struct XlsxWritten {
  std::uint64_t rows = 0;
  std::uint64_t sheets = 0;
  std::optional<files::WrittenFile> receipt;  // with a cancel flag only
};

// Called with the number of rows written so far.
using XlsxProgress = std::function<void(std::uint64_t)>;

// The export of the view: at most XLSX_ROWS_PER_SHEET data rows a sheet, finished through the verified commit,
// so the result always carries the receipt.
std::expected<XlsxWritten, Failure> export_xlsx_verified(engine::Connection& con, std::span<const std::string> cols,
                                                         const state::View& view,
                                                         const std::filesystem::path& destination,
                                                         const XlsxProgress& progress, const std::atomic<bool>& cancel);

// The same with any number of data rows a sheet; without a cancel flag the output is committed unverified and the
// result carries no receipt.
std::expected<XlsxWritten, Failure> export_xlsx_split_inner(engine::Connection& con, std::span<const std::string> cols,
                                                            const state::View& view,
                                                            const std::filesystem::path& destination,
                                                            const XlsxProgress& progress, std::uint64_t rows_per_sheet,
                                                            const std::atomic<bool>* cancel);

// "Data" when the export needs at most one sheet, else "Data 1", "Data 2", … by position.
std::string sheet_name(std::uint64_t position, std::uint64_t needed);

// One kind per visible column, in visible order, from aggregate queries over the view's rows; a column with a
// date pattern is a date column whatever its values.
std::expected<std::vector<CellKind>, Failure> export_cell_kinds(engine::Connection& con,
                                                                std::span<const std::string> cols,
                                                                const state::View& view);

// One date pattern per visible column, none for a column without one or masked in force.
std::vector<std::optional<std::string>> export_date_formats(std::span<const std::string> cols, const state::View& view);

// A plain decimal of at most 15 significant digits, as a spreadsheet keeps it without loss: no "+", no exponent,
// no leading zero on a whole part of more than one digit.
std::optional<double> xlsx_number(std::string_view text);
// The same after currency signs, white space, thousands groups of three and a parenthesised or minus negative.
std::optional<double> xlsx_money(std::string_view text);
// A year-first date with an optional time of two-digit parts: year, month, day, hour, minute, second.
std::optional<std::array<int, 6>> xlsx_date(std::string_view text);

}  // namespace zarnu::exports
