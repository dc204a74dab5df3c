#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vault/artifact.hpp"

#include "files/failure.hpp"

namespace zarnu::vault {

// Seals the plaintext, checks the seal opens, replaces the file atomically and reads it back.
std::expected<void, std::string> write(const std::filesystem::path& path, std::string_view label,
                                       std::span<const std::uint8_t> plaintext);

struct Stored {
  Bytes bytes;
  bool legacy = false;  // plaintext left by an older build, returned as stored
};

// Reads a sealed file, or a plaintext one of an older build, of at most cap bytes. Fails as
// not_found, too_large or unreadable where those apply.
std::expected<Stored, Failure> read_or_legacy(const std::filesystem::path& path, std::string_view label,
                                              std::uint64_t cap);

// Reads a sealed text file; a legacy plaintext file is sealed in place before its text is returned.
std::expected<std::string, Failure> read_owned_text(const std::filesystem::path& path, std::string_view label,
                                                    std::uint64_t cap);

// Lets tests break a save between its steps.
struct WriteHooks {
  std::function<void(Bytes& sealed)> after_seal;
  // Called with the written file before it is moved into place.
  std::function<void(const std::filesystem::path& saved)> after_save;
};
std::expected<void, std::string> write_with(const std::filesystem::path& path, std::string_view label,
                                            std::span<const std::uint8_t> plaintext, const WriteHooks& hooks);

}  // namespace zarnu::vault
