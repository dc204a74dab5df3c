#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/decode.hpp"
#include "json/writer.hpp"
#include "state/op.hpp"

namespace zarnu::state {

// A replayable list of operations, oldest first.
struct Recipe {
  std::uint32_t version = 1;
  std::optional<std::string> name;
  std::vector<std::pair<std::string, std::string>> inputs;  // carried through, never filled by the program
  std::vector<Op> ops;

  bool operator==(const Recipe&) const = default;

  // The distinct columns the operations read from their input, in order of first use; names made by an earlier
  // operation (a computed column, a split, a rename) are not input. A formula's columns are not examined.
  std::vector<std::string> fields() const;

  // "version", "name" (null when none), "inputs" only when there are some, then "ops".
  void serialize(json::Writer& w) const;
  // One line; a certificate fingerprints these bytes, so they depend on nothing but the recipe.
  std::string compact() const;
  // The content of a recipe file: two-space indent, no final line break.
  std::string pretty() const;

  // A recipe in object or array form, from text (errors placed, duplicates refused, nothing after it).
  static std::expected<Recipe, std::string> from_text(std::string_view text);
  // From an already parsed value (a command's "recipe" argument).
  static std::expected<Recipe, std::string> from_value(const nlohmann::json& value);
  // The member "recipe" of a command's argument object, with the command layer's error texts.
  static std::expected<Recipe, std::string> from_command(const nlohmann::json& args, std::string_view command);
};

json::Status decode(const json::Node& node, Recipe& out);

}  // namespace zarnu::state
