/*
 * Keeps one master key per run and derives a separate key from it for each label. The first
 * successful master() call loads or creates the key and stores it in slot(); later calls return a
 * copy. set_data_dir has to come before that call: otherwise a random key stays for the run, and
 * what is sealed with it cannot be opened in a later one. Temporary buffers with key bytes or
 * their hex text are wiped after use.
 */
#include "vault/master.hpp"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>

#include "files/hex.hpp"
#include "files/os_error.hpp"
#include "files/read_secret.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "vault/create_secret.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"

namespace zarnu::vault {
namespace {

namespace fs = std::filesystem;

// Fixed for good: every purpose key of every sealed file depends on it.
constexpr std::string_view SALT = "zarnu-sealed-storage-v1-salt";
// Guards against an accidental edit that changes the length.
static_assert(SALT.size() == 28);

std::mutex& slot_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<Key>& slot() {
  static std::optional<Key> key;
  return key;
}

void wipe_text(std::string& text) {
  wipe(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

std::expected<Key, std::string> random_key() {
  std::array<std::uint8_t, KEY_BYTES> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return std::unexpected("Secure randomness is unavailable");
  Key key(bytes);
  wipe(bytes);
  return key;
}

// 0 when the entry exists, else the errno of the failed examination.
int examine(const fs::path& path) {
  // lstat does not follow links, so even a dangling link counts as an existing entry and no new
  // key is made.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

// Whether the folder holds files sealed under some earlier key.
bool holds_sealed_files(const fs::path& dir) {
  std::error_code ec;
  // A folder that cannot be read ends the loop and counts as holding none; the answer only decides
  // on a warning.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    char head[8] = {};
    // A file shorter than eight bytes fails the read and is passed over.
    if (in.read(head, sizeof head) &&
        (std::string_view(head, 8) == ARTIFACT_MAGIC || std::string_view(head, 8) == STREAM_MAGIC))
      return true;
  }
  return false;
}

std::expected<Key, std::string> stored_or_new_key(const fs::path& dir) {
  const fs::path key_file = dir / "data.key";
  int err = examine(key_file);
  if (err == ENOENT) {
    // The older name of the same file; never over a key file that appeared meanwhile.
    ::renameat2(AT_FDCWD, (dir / "dev-data.key").c_str(), AT_FDCWD, key_file.c_str(), RENAME_NOREPLACE);
    // The result of the rename is not needed: looking again shows whether a key file is there now,
    // by whichever way.
    err = examine(key_file);
  }
  std::string text;
  if (err == ENOENT) {
    auto fresh = random_key();
    if (!fresh) return fresh;
    std::string hex = to_hex(fresh->bytes());
    const bool had_sealed = holds_sealed_files(dir);
    auto created = create_secret(key_file, hex);
    // Equal text means our own key was stored. If another process was first, created holds its
    // key, which is used instead, and no warning is due.
    if (created && *created == hex && had_sealed)
      std::cerr << "Zarnu: a new data key was created in " << dir.string()
                << ", but files sealed under an earlier key are there and can no longer be opened.\n";
    // Wiped before the error return below can leave the function.
    wipe_text(hex);
    ZARNU_PROPAGATE(created);
    text = std::move(*created);
  } else if (err != 0) {
    // Any error but a missing file stops here, so a key that exists but cannot be examined is
    // never replaced.
    return std::unexpected(files::os_error(err));
  } else {
    auto read = files::read_secret(key_file);
    ZARNU_PROPAGATE(read);
    text = std::move(*read);
  }
  auto key = decode_key(text);
  wipe_text(text);
  return key;
}

}  // namespace

std::expected<Key, std::string> decode_key(std::string_view text) {
  const std::string_view trimmed = text::trim_space(text);
  // Two digits make one byte, so a valid key is 64 digits after trimming.
  if (trimmed.size() % 2 != 0) return std::unexpected("Invalid stored data key");
  auto bytes = from_hex(trimmed);
  if (!bytes) return std::unexpected("Invalid stored data key");
  if (bytes->size() != KEY_BYTES) {
    wipe(*bytes);
    return std::unexpected("Invalid stored data key length");
  }
  Key key(std::span<const std::uint8_t, KEY_BYTES>(bytes->data(), KEY_BYTES));
  wipe(*bytes);
  return key;
}

std::expected<Key, std::string> master() {
  {
    std::lock_guard guard(slot_lock());
    if (slot()) return *slot();
  }
  // Runs without the lock, so several threads may each prepare a candidate during the first calls.
  const auto dir = data_dir();
  auto candidate = dir ? stored_or_new_key(*dir) : random_key();
  if (!candidate) return candidate;
  std::lock_guard guard(slot_lock());
  // The first candidate stored wins and the others are dropped, so all callers in a run get the
  // same key. A failure stores nothing, which lets the next call try again.
  if (!slot()) slot() = *candidate;
  if (!slot()) return std::unexpected("Data key could not be initialized");
  return *slot();
}

// HKDF with SHA-256 over the master key, the fixed salt and the label as info. The same master key
// and label give the same result each time, so nothing derived has to be stored.
std::expected<Key, std::string> purpose_key(std::string_view label) {
  auto root = master();
  if (!root) return root;
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference, so the fetched algorithm can be released now; null is
  // accepted.
  EVP_KDF_free(kdf);
  if (!ctx) return std::unexpected("Cannot derive data key");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(SALT.data()), SALT.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, root->data(), KEY_BYTES),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label.data()), label.size()),
      OSSL_PARAM_construct_end(),
  };
  std::array<std::uint8_t, KEY_BYTES> out{};
  // params only points at root, SALT and label, so these must live until the derivation is done.
  const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) {
    wipe(out);
    return std::unexpected("Cannot derive data key");
  }
  Key key(out);
  wipe(out);
  return key;
}

}  // namespace zarnu::vault
