#include "commands/app.hpp"

#include <utility>

namespace zarnu::commands {

bool first_launch(AppState& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.tabs.first_launch, false);
}

std::string app_version(const main::Config& config) {
  return config.version;
}

bool store_managed(const main::Config& config) {
  return !config.updater.pubkey.has_value();
}

}  // namespace zarnu::commands
