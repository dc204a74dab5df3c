#pragma once

#include <string>

namespace zarnu::commands {

// What the command bodies know of this build. Start-up fills it from the build's configuration, so
// the commands never reach up into the window shell for it.
struct Build {
  std::string version;
  // No update key: this copy is kept up to date through an application store.
  bool store_managed = false;
};

}  // namespace zarnu::commands
