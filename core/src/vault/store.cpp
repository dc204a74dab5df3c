/*
 * Saves labelled plaintext as a sealed file and loads it again, telling a sealed file from a
 * plaintext one by the magic at its start. A save seals, opens the seal as a trial, writes a
 * staged file, reads that back and only then commits, so a failed check returns before the target
 * name is touched. Loading goes through a size-capped reader and then opens with the label, which
 * must be the one used for sealing.
 */
#include "vault/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/fd.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/output.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "vault/formats.hpp"
#include "vault/key.hpp"

namespace zarnu::vault {
namespace {

using files::os_error;

// Reads to the end of the file or to cap + 1 bytes, whichever comes first, without relying on the
// size fstat reports, so a file that grows meanwhile stays bounded. The extra byte tells a file of
// exactly cap bytes, which is accepted, from a longer one.
std::expected<Bytes, Failure> read_capped(const std::filesystem::path& path, std::uint64_t cap) {
  // As for any file read whole: a pipe is not waited on, and only an ordinary file is read.
  const files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    const bool missing = errno == ENOENT;
    return std::unexpected(Failure{missing ? Failure::Kind::not_found : Failure::Kind::other, os_error()});
  }
  struct stat meta {};
  if (::fstat(fd.get(), &meta) != 0) return std::unexpected(other_failure(os_error()));
  // A directory passes this test, so that the read below fails on it with the system's own error.
  if (!S_ISREG(meta.st_mode) && !S_ISDIR(meta.st_mode))
    return std::unexpected(other_failure(std::string(files::NOT_ORDINARY_FILE)));
  Bytes bytes;
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    // With a cap of 100000 the first read may take 65536 bytes, the next 34465, and at 100001 the
    // room is 0. The inner min keeps the unsigned subtraction from wrapping.
    const std::uint64_t room = cap + 1 - std::min<std::uint64_t>(bytes.size(), cap + 1);
    if (room == 0) break;
    const ssize_t n = ::read(fd.get(), chunk.data(), std::min<std::uint64_t>(chunk.size(), room));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is taken before the wipe, as later calls may change errno.
      const std::string error = os_error();
      wipe(bytes);
      return std::unexpected(other_failure(error));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  wipe(chunk);
  if (bytes.size() > cap) {
    wipe(bytes);
    return std::unexpected(Failure{Failure::Kind::too_large, "Private work is too large to open"});
  }
  return bytes;
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::ranges::equal(a, b);
}

}  // namespace

std::expected<void, std::string> write_with(const std::filesystem::path& path, std::string_view label,
                                            std::span<const std::uint8_t> plaintext, const WriteHooks& hooks) {
  auto sealed = seal(label, plaintext);
  ZARNU_PROPAGATE(sealed);
  if (hooks.after_seal) hooks.after_seal(*sealed);
  {
    // The trial open compares the content as well, while the existing file is still in place.
    // Bytes altered by the after_seal hook are caught here.
    auto check = open(label, *sealed);
    const bool ok = check && same(*check, plaintext);
    if (check) wipe(*check);
    if (!ok) return std::unexpected("Private work could not be verified before saving");
  }
  // Our own bytes are read back before they are moved in: once moved, the name may already hold another
  // writer's whole file (two windows on one data folder), which is no failure of this save.
  auto out = files::Output::staged(path, true);
  if (!out) return std::unexpected(out.error());
  const std::string_view bytes(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  if (auto written = files::write_synced(out->write_path(), bytes); !written) return std::unexpected(written.error());
  if (hooks.after_save) hooks.after_save(out->write_path());
  // The cap is the sealed size, so a staged file that gained even one byte fails as too_large. One
  // whose magic was damaged comes back as legacy instead of failing, which is why the flag is
  // tested too.
  auto back = read_or_legacy(out->write_path(), label, sealed->size());
  if (!back) return std::unexpected(back.error().text);
  const bool ok = !back->legacy && same(back->bytes, plaintext);
  wipe(back->bytes);
  if (!ok) return std::unexpected("Private work could not be verified after saving");
  if (auto moved = std::move(*out).commit(); !moved) return std::unexpected(moved.error());
  return {};
}

std::expected<void, std::string> write(const std::filesystem::path& path, std::string_view label,
                                       std::span<const std::uint8_t> plaintext) {
  return write_with(path, label, plaintext, {});
}

std::expected<Stored, Failure> read_or_legacy(const std::filesystem::path& path, std::string_view label,
                                              std::uint64_t cap) {
  if (auto local = files::local_path(path); !local) return std::unexpected(other_failure(local.error()));
  auto bytes = read_capped(path, cap);
  ZARNU_PROPAGATE(bytes);
  // A file shorter than the magic, an empty one included, also counts as legacy. Nothing has
  // authenticated such bytes, so callers must look at the flag.
  if (bytes->size() < ARTIFACT_MAGIC.size() ||
      !std::ranges::equal(std::span(*bytes).first(ARTIFACT_MAGIC.size()), as_bytes(ARTIFACT_MAGIC)))
    return Stored{std::move(*bytes), true};
  auto plain = open(label, *bytes);
  ZARNU_PROPAGATE(plain);
  return Stored{std::move(*plain), false};
}

std::expected<std::string, Failure> read_owned_text(const std::filesystem::path& path, std::string_view label,
                                                    std::uint64_t cap) {
  auto stored = read_or_legacy(path, label, cap);
  ZARNU_PROPAGATE(stored);
  std::string text(stored->bytes.begin(), stored->bytes.end());
  wipe(stored->bytes);
  // Checked before resealing, so a legacy file that is not text is left on disk as it was.
  if (!text::valid_utf8(text)) return std::unexpected(other_failure("This file is not valid UTF-8 text."));
  if (stored->legacy) {
    // If sealing in place fails, the whole read fails, although the text is already in hand.
    auto resealed = write(path, label, as_bytes(text));
    if (!resealed) return std::unexpected(other_failure(resealed.error()));
  }
  return text;
}

}  // namespace zarnu::vault
