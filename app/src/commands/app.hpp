#pragma once

// The command bodies of the app, with the application state they share (target zarnu::app_commands). The reply
// records they answer with live in core/src/replies (namespace and target `replies`).

#include <string>

#include "commands/build.hpp"
#include "commands/state.hpp"

namespace zarnu::commands {

// Takes the first-launch flag: true at most once per run.
bool first_launch(AppState& state);

// The running version, as configured.
std::string app_version(const Build& build);

// True when this copy has no update key: it is kept up to date through an application store.
bool store_managed(const Build& build);

}  // namespace zarnu::commands
