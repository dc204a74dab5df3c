#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "vault/key.hpp"

struct evp_cipher_ctx_st;

namespace zarnu::vault {

inline constexpr std::size_t NONCE_BYTES = 12;
inline constexpr std::size_t TAG_BYTES = 16;

// AES-256-GCM under one key, for any number of messages with their own nonces.
class Gcm {
 public:
  enum class Direction { seal, open };

  // Fails with the caller's sentence when the cipher cannot be set up.
  static std::expected<Gcm, std::string> make(const Key& key, Direction direction, const char* failure);

  // Writes in.size() bytes of ciphertext to out and the tag to tag.
  bool seal(std::span<const std::uint8_t, NONCE_BYTES> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t* tag);

  // Writes in.size() bytes of plaintext to out; false when the tag does not verify.
  bool open(std::span<const std::uint8_t, NONCE_BYTES> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> in, std::span<const std::uint8_t, TAG_BYTES> tag, std::uint8_t* out);

 private:
  struct Free {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  explicit Gcm(evp_cipher_ctx_st* ctx) : ctx_(ctx) {}
  std::unique_ptr<evp_cipher_ctx_st, Free> ctx_;
};

}  // namespace zarnu::vault
