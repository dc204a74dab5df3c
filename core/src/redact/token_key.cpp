/*
 * Loads the token key on first use and shares it with all threads through an atomic pointer, so
 * later calls take no lock.
 */
#include "redact/token_key.hpp"

#include <atomic>
#include <mutex>

#include "vault/data_dir.hpp"
#include "vault/stored_secret.hpp"

namespace zarnu::redact {
namespace {

constexpr std::string_view TOKEN_LABEL = "token-v1";

std::mutex making;
std::string kept;                                // written once, under `making`
std::atomic<const std::string*> ready{nullptr};  // published after `kept` is written

}  // namespace

std::optional<std::filesystem::path> token_key_path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "token.key";
}

std::expected<std::string_view, std::string> token_key() {
  if (const std::string* key = ready.load(std::memory_order_acquire)) return *key;
  const std::lock_guard lock(making);
  // Another thread may have published the key while this one waited for the lock.
  if (const std::string* key = ready.load(std::memory_order_acquire)) return *key;
  auto secret = vault::stored_secret(TOKEN_LABEL, token_key_path());
  if (!secret) return std::unexpected(std::string(TOKEN_KEY_UNREADABLE));
  // Written before the release store and not changed afterwards, so the views handed out stay
  // valid.
  kept = std::move(*secret);
  ready.store(&kept, std::memory_order_release);
  return kept;
}

}  // namespace zarnu::redact
