/*
 * Clears key bytes with OPENSSL_cleanse, because a plain memset just before release may be
 * optimized away.
 */
#include "vault/key.hpp"

#include <openssl/crypto.h>

#include <algorithm>

namespace zarnu::vault {

Key::Key(std::span<const std::uint8_t, KEY_BYTES> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

Key::~Key() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

// Only the vector's current storage is wiped, so set the size at construction.
WipedBytes::~WipedBytes() {
  wipe(bytes_);
}

void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace zarnu::vault
