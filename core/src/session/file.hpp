#pragma once

// The saved-session file the user names: sealed with the per-user key, two-space-indented JSON inside. It opens
// only for the user and machine that saved it; an older build's plaintext file still opens.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "session/session.hpp"

namespace zarnu::session {

inline constexpr std::string_view PURPOSE = "saved-session";
inline constexpr std::uint64_t READ_CAP = 32ull * 1024 * 1024;

// The file's plaintext.
std::string file_text(const SessionFile& file);

// Seals and writes the file through a staged copy that replaces the target; "could not save the session: {}".
std::expected<void, std::string> write_file(const std::filesystem::path& path, const SessionFile& file);

// Reads a sealed or older plaintext file, a single-tab record included, and checks every record in it.
std::expected<SessionFile, std::string> read_file(const std::filesystem::path& path);
// The same over the file's plaintext.
std::expected<SessionFile, std::string> from_text(std::string_view text);

}  // namespace zarnu::session
