#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/connection.hpp"

namespace zarnu::engine {

// Applies a memory limit such as 512MB; single quotes in the text are dropped.
std::expected<void, std::string> set_memory(Connection& con, std::string_view text);

// Gives the database's cached memory back to the system. Never fails.
void shrink_memory(Connection& con);

// The memory budget all tabs share as the process environment gives it: ZARNU_MEM as set, or
// the machine budget. Start-up reads it into the run's Env; nothing else reads it.
std::string total_budget();

// The engine's own default memory limit, read once per process, or "4GB".
std::string machine_budget();

}  // namespace zarnu::engine
