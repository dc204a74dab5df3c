#include "compliance/device_seed.hpp"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "compliance/ed25519.hpp"
#include "files/hex.hpp"
#include "vault/data_dir.hpp"
#include "vault/stored_secret.hpp"

namespace zarnu::compliance {
namespace {

// One page of its own, kept out of swap, so the seed never reaches the disk; wiped when the process ends.
class LockedSeed {
 public:
  ~LockedSeed() {
    if (page_ == nullptr) return;
    OPENSSL_cleanse(page_, SEED_BYTES);
    ::munlock(page_, size_);
  }

  // The buffer, made on first use; nothing when no memory can be had.
  std::uint8_t* bytes() {
    if (page_ == nullptr) {
      const long page = ::sysconf(_SC_PAGESIZE);
      size_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
      void* made = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (made == MAP_FAILED) return nullptr;
      // Without the right to lock memory the seed still signs; it is only less guarded against swap.
      ::mlock(made, size_);
      page_ = static_cast<std::uint8_t*>(made);
    }
    return page_;
  }

 private:
  std::uint8_t* page_ = nullptr;
  std::size_t size_ = 0;
};

std::mutex making;
LockedSeed seed;                                  // written once, under `making`
std::atomic<const std::uint8_t*> ready{nullptr};  // published after the seed is written

}  // namespace

std::optional<std::filesystem::path> certificate_key_path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "cert_signing.key";
}

std::expected<SecretText, std::string> device_secret_hex() {
  const std::uint8_t* bytes = ready.load(std::memory_order_acquire);
  if (bytes == nullptr) {
    const std::lock_guard lock(making);
    bytes = ready.load(std::memory_order_acquire);
    if (bytes == nullptr) {
      auto secret = vault::stored_secret(CERTIFICATE_KEY_LABEL, certificate_key_path());
      if (!secret) return std::unexpected(secret.error());
      const SecretText text(std::move(*secret));
      auto decoded = from_hex(text.view());
      if (!decoded || decoded->size() != SEED_BYTES) {
        if (decoded) OPENSSL_cleanse(decoded->data(), decoded->size());
        return std::unexpected(std::string(BAD_SECRET_KEY));
      }
      std::uint8_t* kept = seed.bytes();
      if (kept == nullptr) {
        OPENSSL_cleanse(decoded->data(), decoded->size());
        return std::unexpected(std::string("no memory for the signing seed"));
      }
      std::copy(decoded->begin(), decoded->end(), kept);
      OPENSSL_cleanse(decoded->data(), decoded->size());
      ready.store(kept, std::memory_order_release);
      bytes = kept;
    }
  }
  return SecretText(to_hex(std::span<const std::uint8_t>(bytes, SEED_BYTES)));
}

}  // namespace zarnu::compliance
