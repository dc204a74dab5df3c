// Bodies whose work has not been built yet: each answers that its command is not available. A body's own
// file replaces its line here when it lands.
#include "commands/bodies.hpp"

namespace zarnu::commands {

std::string not_available(std::string_view name) {
  std::string out = "The command ";
  out += name;
  out += " is not available yet.";
  return out;
}

}  // namespace zarnu::commands
