#pragma once

// Which files of a folder take part in a batch run, how a file's headers meet the columns a recipe reads, and the
// name each file's output takes. None of these fail: an unreadable folder has no files, a mapping that cannot
// work says why in its problems, and a clash of output names says which earlier file took the name.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/connection.hpp"
#include "state/recipe.hpp"

namespace zarnu::batch {

struct MapPlan {
  std::vector<std::pair<std::string, std::string>> renames;  // (file column, recipe column)
  std::vector<std::string> missing;   // read by the recipe, absent after the renames
  std::vector<std::string> extra;     // present after the renames, not read by the recipe
  std::vector<std::string> problems;  // sentences that make the mapping unusable
};

// The regular files (links followed) directly in the folder whose names, lower-cased, end in .csv, .tsv, .txt,
// .csv.gz, .csv.zst or .parquet and do not begin with a dot, sorted by path.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder);

// How the headers (the file's columns in order) meet the recipe's inputs and the columns it reads. Exact names.
MapPlan map_plan(std::span<const std::string> headers, const state::Recipe& recipe);

// Puts the recipe's names on the working copy's columns; the engine's text on failure.
std::expected<void, std::string> apply_map(engine::Connection& con, const MapPlan& plan);

// The last path component as text, invalid UTF-8 replaced.
std::string name_of(const std::filesystem::path& path);
// "{stem}.{ext}": the file's name without its last extension.
std::string out_name(const std::filesystem::path& source, std::string_view ext);

// For each file in order, none when its output name is its own, else the sentence naming the earlier file whose
// output takes that name. Fixed for the whole list before any file runs.
std::vector<std::optional<std::string>> clashes(std::span<const std::filesystem::path> files, std::string_view ext);

}  // namespace zarnu::batch
