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
std::unexpected<std::string> later(std::string_view name) {
  return std::unexpected(not_available(name));
}
}  // namespace

Result<Json> find_cell(const std::string&, const std::optional<std::string>&, std::int64_t, bool, bool, AppState&) {
  return later("find_cell");
}

Result<std::uint32_t> paint_at(std::uint64_t, std::uint64_t, const std::vector<std::string>&,
                               const std::optional<std::string>&, AppState&) {
  return later("paint_at");
}
Result<std::uint32_t> paste_at(std::uint64_t, std::size_t, const std::vector<std::vector<std::string>>&, AppState&) {
  return later("paste_at");
}
Result<Json> fill_down(const std::string&, std::uint64_t, bool, std::optional<std::int64_t>, AppState&) {
  return later("fill_down");
}

Result<Json> ask(const std::string&, const std::optional<nl::ChartReq>&, const std::optional<std::string>&,
                 const std::optional<std::string>&, AppState&) {
  return later("ask");
}
Result<Json> apply_plan(const std::vector<nl::Intent>&, AppState&) {
  return later("apply_plan");
}

}  // namespace zarnu::commands
