#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zarnu::files {

// The artifact registry's text: a compact JSON array of file names.
std::string registry_text(const std::set<std::string>& names);

// The names of a registry text; nothing unless it is a JSON array of strings.
std::optional<std::set<std::string>> read_registry_text(std::string_view text);

}  // namespace zarnu::files
