#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vault/key.hpp"

namespace zarnu::vault {

// The run's master key: read from data.key in the data directory, created there once when
// missing, or random for this run only without a data directory. A failure is tried again
// at the next call.
std::expected<Key, std::string> master();

// The key for one purpose, derived afresh from the master key.
std::expected<Key, std::string> purpose_key(std::string_view label);

// The shared check of a stored key: trimmed hexadecimal text of exactly 32 bytes.
std::expected<Key, std::string> decode_key(std::string_view text);

}  // namespace zarnu::vault
