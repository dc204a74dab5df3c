/*
 * Runs AES-256-GCM through one OpenSSL context per object. make fixes the key and the direction;
 * seal and open then set a nonce, feed the authenticated data, then the message, and finish with
 * the tag. That order is required by GCM. The context carries the state of the current message, so
 * an object can serve only one call at a time.
 */
#include "vault/gcm.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace zarnu::vault {

void Gcm::Free::operator()(evp_cipher_ctx_st* ctx) const {
  EVP_CIPHER_CTX_free(ctx);
}

std::expected<Gcm, std::string> Gcm::make(const Key& key, Direction direction, const char* failure) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::unexpected(failure);
  // Takes ownership at once, so the context is freed if the setup below fails.
  Gcm gcm(ctx);
  const int ok = direction == Direction::seal
                     ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr)
                     : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
  if (ok != 1) return std::unexpected(failure);
  return gcm;
}

namespace {

// EVP takes int lengths; feed long inputs in pieces.
constexpr std::size_t CHUNK = std::size_t{1} << 30;

}  // namespace

bool Gcm::seal(std::span<const std::uint8_t, NONCE_BYTES> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  // Null cipher and key keep those set by make; only the nonce changes, which starts a new
  // message.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) return false;
  int n = 0;
  // A null output pointer marks the input as authenticated data rather than message text.
  if (!aad.empty() && EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) return false;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t part = std::min(CHUNK, in.size() - done);
    if (EVP_EncryptUpdate(ctx, out + done, &n, in.data() + done, static_cast<int>(part)) != 1) return false;
    // GCM yields as many bytes as it is fed, so n also measures the input consumed.
    done += static_cast<std::size_t>(n);
  }
  if (EVP_EncryptFinal_ex(ctx, out + done, &n) != 1) return false;
  // The tag exists only after the final step, so it is fetched last.
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, tag) == 1;
}

bool Gcm::open(std::span<const std::uint8_t, NONCE_BYTES> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> in, std::span<const std::uint8_t, TAG_BYTES> tag, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1) return false;
  int n = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) return false;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t part = std::min(CHUNK, in.size() - done);
    // These bytes are not yet verified; the caller must discard out if the result is false.
    if (EVP_DecryptUpdate(ctx, out + done, &n, in.data() + done, static_cast<int>(part)) != 1) return false;
    done += static_cast<std::size_t>(n);
  }
  // The expected tag has to be set before the final step, which compares it.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, const_cast<std::uint8_t*>(tag.data())) != 1)
    return false;
  return EVP_DecryptFinal_ex(ctx, out + done, &n) == 1;
}

}  // namespace zarnu::vault
