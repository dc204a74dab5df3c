/*
 * Saves and loads recipe files under one size cap for both directions. Saving renders and measures
 * the text before any output is staged; loading tries the full recipe first and a bare list of
 * operations second.
 */
#include "state/recipe_file.hpp"

#include "files/output.hpp"
#include "files/read_bounded.hpp"
#include "json/decode.hpp"
#include "text/propagate.hpp"

namespace zarnu::state {

std::expected<void, std::string> save_recipe(const std::filesystem::path& destination, const Recipe& recipe) {
  if (recipe.ops.empty()) return std::unexpected("Choose at least one step to save.");
  auto fail = [](const std::string& why) { return std::unexpected("cannot write recipe: " + why); };
  // What is saved must load again: past the read limit nothing is written, in the words the load would use.
  const std::string text = recipe.pretty();
  // A text of exactly 16777216 bytes still passes; one byte more is refused before the destination
  // is involved.
  if (text.size() > recipe_file_cap) return fail("This file is too large for this operation.");
  auto out = files::Output::staged(destination, true);
  if (!out) return fail(out.error());
  if (auto done = files::write_and_commit(std::move(*out), text); !done) return fail(done.error());
  return {};
}

std::expected<Recipe, std::string> open_recipe(const std::filesystem::path& path) {
  auto text = files::read_bounded(path, recipe_file_cap);
  if (!text) return std::unexpected("cannot read recipe: " + text.error());
  if (auto recipe = Recipe::from_text(*text)) return recipe;
  auto bare = json::read_text(*text, [](const json::Node& node) -> json::Result<std::vector<Op>> {
    std::vector<Op> ops;
    ZARNU_PROPAGATE(json::decode(node, ops));
    return ops;
  });
  // The errors of both attempts are dropped here, since neither alone tells which of the forms the
  // file was meant to have.
  if (!bare) return std::unexpected("This file is not a Zarnu recipe.");
  Recipe recipe;
  recipe.ops = std::move(*bare);
  return recipe;
}

}  // namespace zarnu::state
