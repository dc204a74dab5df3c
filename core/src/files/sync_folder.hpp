#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zarnu::files {

// Flushes a folder's entries (names made, renamed or removed in it) to disk.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

}  // namespace zarnu::files
