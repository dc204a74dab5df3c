#pragma once

// The view written as several files: one per distinct value of a column into a folder, or consecutive pieces
// of at most a number of rows named after a destination with "_part1", "_part2", .... Each file goes through
// copy_output_inner without overwriting: a taken name gets the first free "name (n).ext". The view's export is
// computed once into a temporary table on the connection; every file then reads its rows from that table in
// grid order, so the files together hold exactly the rows of the single export. The first failing file ends the
// work; its own file is gone, the files written before it stay.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/view.hpp"

namespace zarnu::exports {

inline constexpr std::size_t MOST_SPLIT_FILES = 500;
inline constexpr std::string_view SPLIT_EXTENSION_REFUSAL = "Choose csv, tsv, json or parquet for the files.";
inline constexpr std::string_view EMPTY_PART_REFUSAL = "Each part must hold at least 1 row.";

// The extension as a split export writes it, lower-cased: csv, tsv, tab, txt, json or parquet in any letter
// case; anything else is refused.
std::expected<std::string, Failure> split_extension(std::string_view ext);

// The value condition of one part over the column's shown name: the empty value stands for every blank cell,
// NULL and empty text alike.
std::string value_condition(std::string_view shown, std::string_view value);

struct WrittenPart {
  std::string value;  // "" for the blank part
  std::filesystem::path path;
  std::uint64_t rows = 0;
};

// One file per distinct value of the column (a source name) in ascending order, the blank part once. More than
// MOST_SPLIT_FILES values are refused before anything is written. The folder is made with its parents.
std::expected<std::vector<WrittenPart>, Failure> export_split_by(engine::Connection& con,
                                                                 std::span<const std::string> cols,
                                                                 const state::View& view, std::string_view column,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view ext);

// The part files' paths, in part order. A view of at most `per_part` rows is written to the destination itself
// (overwriting allowed). The engine drops an interrupt that lands between two statements, so a set `stop` fails
// as cancelled before each.
std::expected<std::vector<std::filesystem::path>, Failure> export_csv_split(engine::Connection& con,
                                                                            std::span<const std::string> cols,
                                                                            const state::View& view,
                                                                            const std::filesystem::path& destination,
                                                                            std::uint64_t per_part,
                                                                            const std::atomic<bool>* stop = nullptr);

// "{stem}_part{n}.{ext}" beside the destination: its stem as UTF-8 ("export" without one) and its lower-cased
// extension ("csv" without one).
std::filesystem::path part_path(const std::filesystem::path& destination, std::uint64_t n);

}  // namespace zarnu::exports
