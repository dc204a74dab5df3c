#pragma once

// The device signing seed of attestations: 32 bytes made once per process, at the first call that succeeds, and
// kept for the run in one buffer locked in memory and wiped at exit. It is never held as hexadecimal text
// beyond the temporaries handed out here, which wipe themselves. Threads asking at once wait for the first; a
// failure is not kept, so the next call tries again. A key file placed later takes effect at the next start.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "compliance/secret_text.hpp"

namespace zarnu::compliance {

inline constexpr std::string_view CERTIFICATE_KEY_LABEL = "certificate-v1";

// cert_signing.key in the data directory, or nothing before a data directory is registered.
std::optional<std::filesystem::path> certificate_key_path();

// The seed as 64 lower-case hexadecimal digits: the key file's own when it holds such a value, else the key the
// master key derives for "certificate-v1"; or why it cannot be had.
std::expected<SecretText, std::string> device_secret_hex();

}  // namespace zarnu::compliance
