#pragma once

// The walk over a syntax tree: every object is held to closed lists of statement nodes, table
// references, expression classes, functions and data types; the first refusal met is returned.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace zarnu::query_guard {

// Deeper trees (counting every JSON array and object) are refused.
inline constexpr unsigned MAX_DEPTH = 128;

struct Rules {
  std::set<std::string> tables;  // admitted table names, lower-case
  // Formulas: a lookup snapshot may be read, reserved "__" names and stars over the formula's
  // own row are refused.
  bool lookup = false;
  // Whether a file is a working file of this program; files::owned when empty.
  std::function<bool(const std::filesystem::path&)> owned;
  // Whether a name is registered as a working file, links included; the working folder's registry when empty.
  std::function<bool(const std::filesystem::path&)> registered;
};

// Nothing when the node and everything under it are allowed, else the first refusal.
std::optional<std::string> walk(const nlohmann::json& node, const std::set<std::string>& admitted, bool lookup,
                                unsigned depth);
std::optional<std::string> walk(const nlohmann::json& node, const Rules& rules, unsigned depth = 0);

}  // namespace zarnu::query_guard
