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

namespace {
std::unexpected<Failure> later(std::string_view name) {
  return std::unexpected<Failure>(not_available(name));
}
}  // namespace

Result<Json> ask(const std::string&, const std::optional<nl::ChartReq>&, const std::optional<std::string>&,
                 const std::optional<std::string>&, AppState&) {
  return later("ask");
}
Result<Json> apply_plan(const std::vector<nl::Intent>&, AppState&) {
  return later("apply_plan");
}

}  // namespace zarnu::commands
