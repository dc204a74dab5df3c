#include "main/table.hpp"

#include <array>
#include <mutex>

#include "commands/app.hpp"
#include "commands/bodies.hpp"
#include "main/handlers.hpp"

namespace zarnu::main {

// The commands answered at once, on the calling thread: they take no arguments and reach nothing slow.
Outcome handle_app_version(const Request& r) {
  return commands::app_version(build_of(r.context));
}
Outcome handle_first_launch(const Request& r) {
  return commands::first_launch(r.context.state);
}
Outcome handle_store_managed(const Request& r) {
  return commands::store_managed(build_of(r.context));
}
Outcome handle_clear_ask(const Request& r) {
  commands::clear_ask(r.context.state);
  return nullptr;
}

namespace {

// Name, way of running, handler, whether its work is built, whether it may never wait for a worker; written from
// the command table in order of name.
constexpr auto table = std::to_array<Command>({
#include "main/command_rows.inc"
});

static_assert(table.size() == 106);
static_assert(std::ranges::is_sorted(table, {}, &Command::name), "the command table is looked up by name");
static_assert(std::ranges::adjacent_find(table, {}, &Command::name) == table.end(), "names are unique");

}  // namespace

std::span<const Command> command_table() {
  return table;
}

}  // namespace zarnu::main
