#include "files/registry_text.hpp"

#include <nlohmann/json.hpp>

namespace zarnu::files {

std::string registry_text(const std::set<std::string>& names) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& name : names) array.push_back(name);
  return array.dump();
}

std::optional<std::set<std::string>> read_registry_text(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::set<std::string> names;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    names.insert(item.get<std::string>());
  }
  return names;
}

}  // namespace zarnu::files
