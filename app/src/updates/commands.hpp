#pragma once

// The bodies of `check_update` and `install_update`. They sit above the command layer because they
// use the update client; their records and sentences are the command layer's (commands/update.hpp).

#include <expected>
#include <string>

#include "commands/build.hpp"
#include "commands/update.hpp"
#include "updates/restart.hpp"

namespace zarnu::commands {

// Whether a release newer than the running version is published.
std::expected<UpdateOut, std::string> check_update(const Build& build);

// Downloads, verifies and installs the newer release, then restarts; returns only when that did not
// happen, with the sentence why. The progress record shows the download meanwhile.
std::expected<void, std::string> install_update(const Build& build, updates::Restart& restart);

}  // namespace zarnu::commands
