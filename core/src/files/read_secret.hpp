#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zarnu::files {

// Reads a key file: a regular file of this user, at most 4,096 bytes of UTF-8, made owner-only.
std::expected<std::string, std::string> read_secret(const std::filesystem::path& path);

}  // namespace zarnu::files
