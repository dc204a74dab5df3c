#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zarnu::files {

// A whole small local file as UTF-8 text; refuses one longer than cap bytes.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace zarnu::files
