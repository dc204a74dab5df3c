#pragma once

// Checks a package against a minisign signature: the key and the signature are base64 of minisign's
// public key file and signature file. Both the prehashed (BLAKE2b-512) and the legacy algorithm are
// accepted; the key id, the signature and the global signature over the trusted comment must all
// hold, and the trusted comment must name the release's version as the token "version:{version}",
// so that an older signed package cannot be served as a newer release.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::updates {

// Strict base64 (standard alphabet, padding required, no white space); nothing when it is not.
std::optional<std::string> base64_decode(std::string_view text);

// Verifies the file open at fd (read from its start) for the release `version`; on failure a short
// reason for the log.
std::expected<void, std::string> verify_package(std::string_view pubkey_b64, std::string_view signature_b64, int fd,
                                                std::string_view version);

}  // namespace zarnu::updates
