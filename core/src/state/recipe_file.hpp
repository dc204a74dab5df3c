#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "state/recipe.hpp"

namespace zarnu::state {

// Recipe files are read whole, up to this many bytes.
inline constexpr std::uint64_t recipe_file_cap = 16 * 1024 * 1024;

// Writes the recipe, pretty, through a staged file that replaces the destination only when complete.
// Refuses a recipe without operations ("Choose at least one step to save."); a failed write is
// "cannot write recipe: {reason}".
std::expected<void, std::string> save_recipe(const std::filesystem::path& destination, const Recipe& recipe);

// Reads a recipe file: a recipe object, a recipe in array form, or a bare array of operations (which makes a
// recipe of version 1 without name or inputs). Anything else is "This file is not a Zarnu recipe."; a file
// that cannot be read is "cannot read recipe: {reason}". Read access is the caller's to check first.
std::expected<Recipe, std::string> open_recipe(const std::filesystem::path& path);

}  // namespace zarnu::state
