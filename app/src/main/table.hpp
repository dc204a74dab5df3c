#pragma once

#include <span>

#include "main/router.hpp"

namespace zarnu::main {

// Every command the interface can call, sorted by name.
std::span<const Command> command_table();

}  // namespace zarnu::main
