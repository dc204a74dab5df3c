/*
 * Hands out build settings unchanged, and reads and clears the first-launch flag under one lock,
 * so no two callers get true.
 */
#include "commands/app.hpp"

#include <utility>

namespace zarnu::commands {

bool first_launch(AppState& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.tabs.first_launch, false);
}

std::string app_version(const Build& build) {
  return build.version;
}

bool store_managed(const Build& build) {
  return build.store_managed;
}

}  // namespace zarnu::commands
