#pragma once

// Locks shared by every process that uses one data folder. The journal lock is held around each
// read-modify-write of the export journal; an owner lock is held by a protected output for its
// whole life, so recovery in another process leaves a live output's record alone.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "files/fd.hpp"

namespace zarnu::outputs {

class JournalLock {
 public:
  // Waits for the lock; fails only when the data folder is unavailable.
  static std::expected<JournalLock, std::string> take();

 private:
  explicit JournalLock(files::Fd fd) : fd_(std::move(fd)) {}
  files::Fd fd_;
};

class OwnerLock {
 public:
  // Makes and locks the owner lock of a new record id (under the journal lock, so no sweep of stray
  // locks sees it between its making and its locking).
  static std::expected<OwnerLock, std::string> make(const std::string& id);
  // The lock of a record whose owner is gone; nothing while its owner (in any process, this one
  // included) still holds it.
  static std::optional<OwnerLock> claim(const std::string& id);

  OwnerLock(OwnerLock&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  OwnerLock& operator=(OwnerLock&&) = delete;
  OwnerLock(const OwnerLock&) = delete;
  // Removes the lock file, then lets go of the lock.
  ~OwnerLock();

 private:
  OwnerLock(std::filesystem::path path, files::Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  files::Fd fd_;
};

// Record ids are lower-case hex: only those name files in the data folder.
bool valid_record_id(const std::string& id);

// The owner lock file of a record id.
std::optional<std::filesystem::path> owner_lock_path(const std::string& id);

}  // namespace zarnu::outputs
