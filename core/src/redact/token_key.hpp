#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::redact {

// What a hash mask answers when token.key exists but cannot be read: nothing is masked with another key.
inline constexpr std::string_view TOKEN_KEY_UNREADABLE = "cannot read the token key";

// token.key in the data directory, or nothing before a data directory is registered.
std::optional<std::filesystem::path> token_key_path();

// The key of hash tokens, 64 hexadecimal digits: token.key's own when it holds one, else the key the master
// key derives for "token-v1". Made once per process, at the first call that succeeds, and the same for the rest
// of the run; threads asking at once wait for the first. A failure is not kept, so a later call tries again.
std::expected<std::string_view, std::string> token_key();

}  // namespace zarnu::redact
