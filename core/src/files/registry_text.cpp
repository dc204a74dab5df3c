/*
 * Turns a set of names into a JSON array and back; the set's order makes equal sets give the same
 * text.
 */
#include "files/registry_text.hpp"

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace zarnu::files {

std::string registry_text(const std::set<std::string>& names) {
  json::Writer writer(json::Layout::compact);
  writer.begin_array();
  for (const auto& name : names) writer.string(name);
  writer.end_array();
  return writer.take();
}

std::optional<std::set<std::string>> read_registry_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value || value->type != json::Value::Type::array) return std::nullopt;
  std::set<std::string> names;
  for (const auto& item : value->items) {
    // One item of another type refuses the whole text: ["a", 1] gives nothing, not a set with "a".
    if (item.type != json::Value::Type::string) return std::nullopt;
    names.insert(item.text);
  }
  return names;
}

}  // namespace zarnu::files
