/*
 * Hashes the whole input in one OpenSSL call, then turns the raw digest into hexadecimal text.
 */
#include "files/digest.hpp"

#include <openssl/sha.h>

#include "files/hex.hpp"

namespace zarnu {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The digest may contain zero bytes, so its length is passed explicitly.
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace zarnu
