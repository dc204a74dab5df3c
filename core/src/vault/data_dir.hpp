#pragma once

#include <filesystem>
#include <optional>

namespace zarnu {

// Registers the per-user data directory; only the first call has an effect.
void set_data_dir(const std::filesystem::path& dir);

// The registered data directory, or nothing before registration.
std::optional<std::filesystem::path> data_dir();

}  // namespace zarnu
