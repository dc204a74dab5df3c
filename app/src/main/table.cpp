#include "main/table.hpp"

#include <array>

#include "commands/app.hpp"

namespace zarnu::main {

namespace {

// What the commands know of this build, from its configuration.
commands::Build build_of(const Config& config) {
  return {config.version, !config.updater.pubkey.has_value()};
}

Outcome app_version(const Request& r) {
  return commands::app_version(build_of(r.context.config));
}
Outcome first_launch(const Request& r) {
  return commands::first_launch(r.context.state);
}
Outcome store_managed(const Request& r) {
  return commands::store_managed(build_of(r.context.config));
}

constexpr auto table = std::to_array<Command>({
    {"app_version", Mode::at_once, app_version},
    {"first_launch", Mode::at_once, first_launch},
    {"store_managed", Mode::at_once, store_managed},
});

static_assert(std::ranges::is_sorted(table, {}, &Command::name), "the command table is looked up by name");

}  // namespace

std::span<const Command> command_table() {
  return table;
}

}  // namespace zarnu::main
