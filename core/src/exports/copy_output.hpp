#pragma once

// Query results written to a file the user chose by one engine COPY, in the format the destination's
// extension names: a JSON array of row objects, Parquet, or text with a header line (tab-separated for
// .tsv and .tab, comma-separated for anything else), every text cell and header guarded against being read
// as a formula. The destination ends up with its old content or the whole new file, also across a crash
// (outputs::ExportOutput). A verified write takes the file's SHA-256 while the engine writes it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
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

enum class Format { csv, tsv, json, parquet };

// Whether text cells and headers of a text format are guarded against being read as formulas. A file written
// back over the user's own source keeps its values exactly.
enum class Cells { guarded, exact };

// The destination's extension without its dot, ASCII letters lower-cased; empty when it has none or it is not
// UTF-8.
std::string lower_extension(const std::filesystem::path& destination);
// The format of a destination by its ASCII-lower-cased extension; none, or one not in UTF-8, is csv.
Format format_of(const std::filesystem::path& destination);
// Whether the destination's extension names a spreadsheet workbook (xlsx, xlsm, xls, xlsb, ods).
bool workbook_name(const std::filesystem::path& destination);

inline constexpr std::string_view WORKBOOKS_ONLY_FROM_EXPORT =
    "Only Export writes workbooks. Choose a .csv, .tsv, .json or .parquet name here.";

// The one statement that writes the query's rows to path in that format. Text formats read the query's
// column names first.
std::expected<std::string, Failure> copy_statement(engine::Connection& con, std::string_view query,
                                                   const std::filesystem::path& path, Format format,
                                                   Cells cells = Cells::guarded);
// The same with the query's column names already known, so the engine binds the query only once.
std::expected<std::string, Failure> copy_statement_named(std::string_view query, std::span<const std::string> names,
                                                         const std::filesystem::path& path, Format format);
// The statement of a guarded text format (csv or tsv) that reads no column names first: every cell is guarded and
// the header carries the names as they stand, so a caller keeps the file only once written_header shows names
// that need no guard (anything else fails).
std::expected<std::string, Failure> copy_statement_unnamed(std::string_view query, const std::filesystem::path& path,
                                                           Format format);
// The names of the header line of a file those statements wrote in a text format.
std::expected<std::vector<std::string>, std::string> written_header(const std::filesystem::path& path, Format format);

// Writes the query's rows to the destination. With a cancel flag the result carries the receipt of the
// written file; without one, none.
std::expected<std::optional<files::WrittenFile>, Failure> copy_output_inner(engine::Connection& con,
                                                                            std::string_view query,
                                                                            const std::filesystem::path& destination,
                                                                            bool overwrite,
                                                                            const std::atomic<bool>* cancel,
                                                                            Cells cells = Cells::guarded);
std::expected<void, Failure> copy_output(engine::Connection& con, std::string_view query,
                                         const std::filesystem::path& destination, bool overwrite);

// The view's rows in grid order under the grid's names, written as above with overwrite allowed.
std::expected<void, Failure> export_csv(engine::Connection& con, std::span<const std::string> cols,
                                        const state::View& view, const std::filesystem::path& destination);
std::expected<files::WrittenFile, Failure> export_csv_verified(engine::Connection& con,
                                                               std::span<const std::string> cols,
                                                               const state::View& view,
                                                               const std::filesystem::path& destination,
                                                               const std::atomic<bool>& cancel);

// The seed of sample exports: the same view and size give the same rows at one thread count.
inline constexpr std::uint64_t SAMPLE_SEED = 377;
// A reservoir sample of `rows` rows of the view's export.
std::expected<std::string, Failure> sample_sql(std::span<const std::string> cols, const state::View& view,
                                               std::uint64_t rows);

// A user's query over the relation "view", trimmed of white space and trailing semicolons, checked by the
// SQL guard (its refusal is the failure, of kind refused) and written with overwrite allowed. The engine drops
// an interrupt that lands between two statements, so a set `stop` fails as cancelled before the COPY starts.
std::expected<void, Failure> export_query(engine::Connection& con, std::string_view query,
                                          const std::filesystem::path& destination,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace zarnu::exports
