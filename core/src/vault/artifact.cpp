/*
 * Turns a small plaintext into one self-contained artifact and back. Both directions derive the
 * key from the label and also pass the label to GCM as authenticated data, so seal and open must
 * be given the same one. Five plaintext bytes make 42: magic at 0-7, version at 8, nonce at 9-20,
 * ciphertext at 21-25 and tag at 26-41.
 */
#include "vault/artifact.hpp"

#include <openssl/rand.h>

#include <algorithm>

#include "text/propagate.hpp"
#include "vault/formats.hpp"
#include "vault/gcm.hpp"
#include "vault/master.hpp"

namespace zarnu::vault {

std::expected<Bytes, std::string> seal(std::string_view label, std::span<const std::uint8_t> plaintext) {
  auto key = purpose_key(label);
  ZARNU_PROPAGATE(key);
  auto gcm = Gcm::make(*key, Gcm::Direction::seal, "Cannot initialize encryption");
  ZARNU_PROPAGATE(gcm);
  // Drawn anew for each call: the key for a label stays the same, and GCM breaks down if a nonce
  // repeats under one key.
  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    return std::unexpected("Secure randomness is unavailable");

  WipedBytes work(plaintext.size());
  std::ranges::copy(plaintext, work.data());
  Bytes out(ARTIFACT_OVERHEAD + plaintext.size());
  std::ranges::copy(ARTIFACT_MAGIC, out.begin());
  out[8] = ARTIFACT_VERSION;
  std::ranges::copy(nonce, out.begin() + 9);
  if (!gcm->seal(nonce, as_bytes(label), std::span(work.data(), work.size()), out.data() + ARTIFACT_HEADER,
                 out.data() + ARTIFACT_HEADER + plaintext.size()))
    return std::unexpected("Cannot encrypt private work");
  return out;
}

std::expected<Bytes, Failure> open(std::string_view label, std::span<const std::uint8_t> artifact) {
  if (artifact.size() < ARTIFACT_OVERHEAD || !std::ranges::equal(artifact.first(8), as_bytes(ARTIFACT_MAGIC)) ||
      artifact[8] != ARTIFACT_VERSION)
    return std::unexpected(other_failure("Not an encrypted Zarnu artifact"));
  auto key = purpose_key(label);
  if (!key) return std::unexpected(other_failure(key.error()));
  auto gcm = Gcm::make(*key, Gcm::Direction::open, "Cannot initialize decryption");
  if (!gcm) return std::unexpected(other_failure(gcm.error()));

  // Cannot wrap around, as the size was checked above; 0 means an empty plaintext was sealed.
  const std::size_t n = artifact.size() - ARTIFACT_OVERHEAD;
  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  std::ranges::copy(artifact.subspan(9, NONCE_BYTES), nonce.begin());
  std::array<std::uint8_t, TAG_BYTES> tag{};
  std::ranges::copy(artifact.last(TAG_BYTES), tag.begin());
  // GCM writes plaintext here before the tag is checked. On failure the buffer is wiped and none
  // of it reaches the caller.
  WipedBytes work(n);
  if (!gcm->open(nonce, as_bytes(label), artifact.subspan(ARTIFACT_HEADER, n), tag, work.data()))
    return std::unexpected(unreadable_failure());
  return Bytes(work.get().begin(), work.get().end());
}

}  // namespace zarnu::vault
