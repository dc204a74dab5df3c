#pragma once

// SHA-256 digests of files and byte strings for certificates, as 64 lower-case hexadecimal digits. A file is
// read in one sequential pass through a fixed 64 KiB buffer, so memory does not grow with its size.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarnu::compliance {

inline constexpr std::size_t DIGEST_BLOCK = 65536;

// The file's digest, or the system's text for the failure to open or read it.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path);

std::string bytes_sha256(std::string_view bytes);

}  // namespace zarnu::compliance
