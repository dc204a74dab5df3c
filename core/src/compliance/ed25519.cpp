/*
 * Turns a hexadecimal seed into an OpenSSL key and uses it to sign a message or to give the
 * matching public key. Both entry points decode the seed first, then build the key from its raw
 * bytes, and report failures as text. The decoded bytes live in a Seed local to the call, so its
 * destructor wipes them on error returns as well.
 */
#include "compliance/ed25519.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "compliance/base64.hpp"
#include "files/hex.hpp"

namespace zarnu::compliance {
namespace {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeContext {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;

// The 32 seed bytes, wiped when they go.
struct Seed {
  std::array<std::uint8_t, SEED_BYTES> bytes{};
  ~Seed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Text that is not hexadecimal and a wrong length both give nullopt. The vector from from_hex is a
// second copy of the secret, so it is wiped even when its length is wrong.
std::optional<Seed> decode_seed(std::string_view hex) {
  auto decoded = from_hex(hex);
  if (!decoded) return std::nullopt;
  std::optional<Seed> seed;
  if (decoded->size() == SEED_BYTES) {
    seed.emplace();
    std::copy(decoded->begin(), decoded->end(), seed->bytes.begin());
  }
  OPENSSL_cleanse(decoded->data(), decoded->size());
  return seed;
}

KeyPtr private_key(std::span<const std::uint8_t, SEED_BYTES> seed) {
  return KeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

std::expected<std::string, std::string> ed25519_sign(std::string_view message, std::string_view seed_hex) {
  const auto seed = decode_seed(seed_hex);
  if (!seed) return std::unexpected(std::string(BAD_SECRET_KEY));
  const KeyPtr key = private_key(seed->bytes);
  std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 hashes internally; OpenSSL refuses a separate
  // digest for this key type.
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return std::unexpected(std::string("cannot make the signing key"));
  std::array<unsigned char, 64> signature{};
  std::size_t size = signature.size();
  // Signing is one call over the whole message, as Ed25519 cannot be fed in pieces. size goes in
  // as the buffer's room and comes back as the length written, which must be 64.
  if (EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      size != signature.size())
    return std::unexpected(std::string("cannot sign"));
  // "." is not in the base64 alphabet, so the first one splits message from signature.
  return base64_unpadded(message) + "." +
         base64_unpadded(std::string_view(reinterpret_cast<const char*>(signature.data()), size));
}

std::expected<std::string, std::string> ed25519_public_key_hex(std::string_view seed_hex) {
  const auto seed = decode_seed(seed_hex);
  if (!seed) return std::unexpected(std::string(BAD_SECRET_KEY));
  const KeyPtr key = private_key(seed->bytes);
  std::array<std::uint8_t, 32> out{};
  std::size_t size = out.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != out.size())
    return std::unexpected(std::string("cannot derive the public key"));
  return to_hex(out);
}

}  // namespace zarnu::compliance
