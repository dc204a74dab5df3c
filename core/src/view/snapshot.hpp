#pragma once

// A view taken out of the grid: a snapshot written once to a Parquet file, the query every export writes, and
// the rule that keeps an exported cell or header from being read as a formula by a spreadsheet program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "engine/connection.hpp"
#include "state/view.hpp"

namespace zarnu::view {

// Writes the view's rows (visible columns under their underlying names, or __rid) to the path and gives their
// count. The path is registered as a working file before anything is written; in this run's working folder
// with protected working copies the file is sealed. The rows come in the order the engine writes them.
std::expected<std::uint64_t, Failure> snapshot_file(engine::Connection& con, std::span<const std::string> cols,
                                                    const state::View& view, const std::filesystem::path& path);

// The visible columns in grid order under the names the grid shows, or __rid.
std::string export_select(std::span<const std::string> cols, const state::View& view);
// The rows of the grid in grid order under export_select; fails only where the view's SQL cannot be written.
std::expected<std::string, std::string> export_sql(std::span<const std::string> cols, const state::View& view);

// The text with an apostrophe in front when a spreadsheet could read it as a formula.
std::string spreadsheet_text(std::string_view text);
// One select item of a delimited-text export: the column's cell under the same rule, written for the engine
// (a leading minus is left alone when the engine reads the whole cell as a number), under the header made safe
// by spreadsheet_text. The items are joined into "SELECT {} FROM ({}) AS safe_csv".
std::string safe_delimited_sql(std::string_view column);
// The cell of that item alone, for a text expression of the cell (which may be a COLUMNS(*) expression).
std::string safe_delimited_cell(std::string_view text);

}  // namespace zarnu::view
