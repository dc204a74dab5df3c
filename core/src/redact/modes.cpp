/*
 * Looks a word up in the mode table by exact comparison.
 */
#include "redact/modes.hpp"

#include <algorithm>

namespace zarnu::redact {

bool mode_exists(std::string_view mode) {
  return std::ranges::find(MODES, mode) != MODES.end();
}

}  // namespace zarnu::redact
