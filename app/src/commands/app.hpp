#pragma once

#include <string>

#include "commands/state.hpp"
#include "main/config.hpp"

namespace zarnu::commands {

// Takes the first-launch flag: true at most once per run.
bool first_launch(AppState& state);

// The running version, as configured.
std::string app_version(const main::Config& config);

// True when this copy has no update key: it is kept up to date through an application store.
bool store_managed(const main::Config& config);

}  // namespace zarnu::commands
