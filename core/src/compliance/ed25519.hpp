#pragma once

// Ed25519 signatures (RFC 8032, the plain variant: no prehash, no context) by a 32-byte seed. The seed bytes
// decoded for a signature are wiped before the call returns.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zarnu::compliance {

inline constexpr std::size_t SEED_BYTES = 32;
inline constexpr std::string_view BAD_SECRET_KEY = "bad secret key";

// base64(message) "." base64(signature), both without padding; "bad secret key" unless the seed text is an even
// number of hexadecimal digits forming exactly 32 bytes.
std::expected<std::string, std::string> ed25519_sign(std::string_view message, std::string_view seed_hex);

// The public key of the seed as 64 lower-case hexadecimal digits; "bad secret key" as above.
std::expected<std::string, std::string> ed25519_public_key_hex(std::string_view seed_hex);

}  // namespace zarnu::compliance
