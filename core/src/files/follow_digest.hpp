#pragma once

// The SHA-256 of a file taken while another writer appends to it, so that a receipt costs no second read
// after the write. The file must be empty when the follower starts and only ever grow by appends until
// `finish`; the receipt then holds for the file as it stands, checked against its size. What it has read it
// hands to the disk as it goes, so the writer's sync before a commit is short.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "files/output.hpp"

namespace zarnu::files {

class DigestFollower {
 public:
  // Starts reading the file at path on a thread of its own; cancel stops it early.
  DigestFollower(const std::filesystem::path& path, const std::atomic<bool>& cancel);
  ~DigestFollower();
  DigestFollower(const DigestFollower&) = delete;
  DigestFollower& operator=(const DigestFollower&) = delete;

  // Call once the writer is done: reads what is left, and gives the receipt of the whole file, or why
  // there is none (the file changed other than by appending, a read failed, or the work was stopped).
  std::expected<WrittenFile, std::string> finish();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The write-back half alone, for an output no receipt is taken of: while it lives, what another writer has put in
// the file at path is handed to the disk every few megabytes, so that the sync at commit is short. Only a hint:
// nothing it does or fails to do changes what the file holds.
class WritebackFollower {
 public:
  explicit WritebackFollower(const std::filesystem::path& path);
  ~WritebackFollower();
  WritebackFollower(const WritebackFollower&) = delete;
  WritebackFollower& operator=(const WritebackFollower&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Empties the file at path (refusing a link there), for a writer a follower reads behind.
std::expected<void, std::string> empty_file(const std::filesystem::path& path);

}  // namespace zarnu::files
