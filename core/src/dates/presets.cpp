/*
 * Looks presets up by exact id or pattern. The copies returned hold views of string literals, so
 * they stay valid.
 */
#include "dates/presets.hpp"

#include <algorithm>

namespace zarnu::dates {

std::optional<Preset> preset(std::string_view id) {
  const auto it = std::ranges::find(PRESETS, id, &Preset::id);
  if (it == PRESETS.end()) return std::nullopt;
  return *it;
}

std::optional<Preset> preset_of_pattern(std::string_view pattern) {
  const auto it = std::ranges::find(PRESETS, pattern, &Preset::pattern);
  if (it == PRESETS.end()) return std::nullopt;
  return *it;
}

std::string format_name(std::string_view pattern) {
  const auto found = preset_of_pattern(pattern);
  // "%d %b %Y" gives "10 Sep 2026", while "%Y", which has no preset, comes back unchanged.
  return std::string(found ? found->sample : pattern);
}

}  // namespace zarnu::dates
