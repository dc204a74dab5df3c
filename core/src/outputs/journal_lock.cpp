/*
 * Builds advisory flock locks on files in the data folder, which tell a live export from one a
 * crash left. One waiting lock covers the whole folder, while each record id has its own lock
 * file, tried without waiting. Making an owner lock takes the folder lock first; claiming one does
 * not. The kernel drops a lock when its process dies, so a leftover file alone never counts as an
 * owner.
 */
#include "outputs/journal_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/os_error.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::outputs {

namespace {

namespace fs = std::filesystem;

constexpr const char* unavailable = "Protected export recovery is unavailable";

// A signal can interrupt the wait, so EINTR retries; on false, errno still holds the cause for the
// caller.
bool lock_fd(int fd, int how) {
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

// Hex digits only, 1 to 64 of them, so an id holding "/" or ".." cannot lead the file name out of
// the folder.
bool valid_record_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<fs::path> owner_lock_path(const std::string& id) {
  auto dir = data_dir();
  if (!dir || !valid_record_id(id)) return std::nullopt;
  return *dir / ("export-owner-" + id + ".lock");
}

std::expected<JournalLock, std::string> JournalLock::take() {
  auto dir = data_dir();
  if (!dir) return std::unexpected(unavailable);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path path = *dir / "output-recovery.lock";
  files::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(files::os_error());
  if (!lock_fd(fd.get(), LOCK_EX)) return std::unexpected(files::os_error());
  return JournalLock(std::move(fd));
}

std::expected<OwnerLock, std::string> OwnerLock::make(const std::string& id) {
  auto path = owner_lock_path(id);
  if (!path) return std::unexpected(unavailable);
  // Waits forever if the caller already holds a JournalLock, because flock treats a second open in
  // one process as another holder.
  auto journal = JournalLock::take();
  ZARNU_PROPAGATE(journal);
  // O_EXCL makes a duplicate id fail instead of sharing a file.
  files::Fd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(files::os_error());
  if (!lock_fd(fd.get(), LOCK_EX | LOCK_NB)) {
    // Taken before the unlink, which may change errno.
    std::string error = files::os_error();
    ::unlink(path->c_str());
    return std::unexpected(error);
  }
  return OwnerLock(std::move(*path), std::move(fd));
}

std::optional<OwnerLock> OwnerLock::claim(const std::string& id) {
  // A record no output of ours could have made has no owner to wait for.
  if (!valid_record_id(id)) return OwnerLock({}, files::Fd(-1));
  auto path = owner_lock_path(id);
  if (!path) return std::nullopt;
  files::Fd fd(::open(path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  // No lock file: its owner ended after removing it, or never made one.
  if (!fd.valid()) return errno == ENOENT ? std::optional(OwnerLock(std::move(*path), files::Fd(-1))) : std::nullopt;
  if (!lock_fd(fd.get(), LOCK_EX | LOCK_NB)) return std::nullopt;
  return OwnerLock(std::move(*path), std::move(fd));
}

OwnerLock::~OwnerLock() {
  // Empty after a move or for an invalid id, so there is no file to remove.
  if (path_.empty()) return;
  ::unlink(path_.c_str());
}

}  // namespace zarnu::outputs
