#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::engine {

// A database memory size ("8GB", "12.7GB", "2016MB") as whole megabytes (1 GB = 1024 MB,
// 1 MB = 1024 KB), at least 1; text that does not read counts as 4096.
std::uint64_t parse_mem(std::string_view text);

// A byte count for people, stepping by 1000: "999 bytes", "1.5 MB", "123 MB", "5000 TB".
std::string human_bytes(std::uint64_t bytes);

// Bytes available to an unprivileged user on the volume holding path (the temporary folder's
// volume when path cannot be examined); nothing when the volume cannot be asked.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace zarnu::engine
