#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

// The engine's own default memory limit, read once per process from the system ("15400MB", in the
// megabytes of parse_mem), or "4GB" when the system does not say.
std::string machine_budget();

// The memory the process may use: the machine's, or its control group's limit when lower; nothing when
// neither reads.
std::optional<std::uint64_t> system_memory_bytes();

// The engine's default limit for that much memory, 80% of it, in whole megabytes; nothing for no memory.
std::optional<std::uint64_t> default_limit_mb(std::optional<std::uint64_t> memory_bytes);

}  // namespace zarnu::engine
