#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarnu::files {

// What a verified commit wrote: the SHA-256 of the file as 64 lower-case hex digits, and its size.
struct WrittenFile {
  std::string sha256;
  std::uint64_t size = 0;
};

// A file being written for a caller. It is written beside the destination and moved over it at
// commit, so the destination holds either its old content or the complete new one. An output
// dropped before its commit leaves nothing of itself behind. (Protected overwrites of users'
// files in place are the outputs module's ExportOutput.)
class Output {
 public:
  // Who may read the staged file: its owner only, or as the permission mask lets a new file of
  // the user's be.
  enum class Access { owner_only, user_default };

  // An output that writes to a new staged file beside destination; replace says whether the
  // commit may replace an existing destination.
  static std::expected<Output, std::string> staged(const std::filesystem::path& destination, bool replace,
                                                   Access access = Access::owner_only);
  // The same, at a staged path the caller chose (from staged_name) and recorded beforehand; fails
  // when something is already there.
  static std::expected<Output, std::string> staged_at(const std::filesystem::path& destination,
                                                      const std::filesystem::path& staged, bool replace,
                                                      Access access = Access::owner_only);

  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  const std::filesystem::path& destination() const { return destination_; }
  // Where the caller writes: the staged file (the destination once committed).
  const std::filesystem::path& write_path() const { return staged_ ? *staged_ : destination_; }
  bool committed() const { return committed_; }

  // Syncs the written file and moves it into place. On failure the staged file is gone.
  std::expected<void, std::string> commit() &&;
  // Reads the written file back through SHA-256, then commits. Stops when cancel is set.
  std::expected<WrittenFile, std::string> commit_verified(const std::atomic<bool>& cancel) &&;

 private:
  Output() = default;
  void drop() noexcept;

  std::filesystem::path destination_;
  std::optional<std::filesystem::path> staged_;
  // The marker that tells a later start which staged file this run is writing (see remove_stale_staged).
  std::optional<std::filesystem::path> marker_;
  int marker_fd_ = -1;
  bool replace_ = false;
  bool committed_ = false;
};

// Where staged writes leave their markers (the data folder); until set (or after an empty path), none.
void set_staged_markers(const std::filesystem::path& folder);

// Removes the staged files a killed run left, wherever they were being written, with their markers. A marker
// is locked for as long as its output lives, so a live one (this or another process's) is left alone.
void remove_stale_staged();

// A fresh hidden name beside destination for its staged file.
std::filesystem::path staged_name(const std::filesystem::path& destination);

// The SHA-256 and size of a file read through once; stops when cancel is set, and refuses a file
// whose size changed while it was read.
std::expected<WrittenFile, std::string> digest_file(const std::filesystem::path& path, const std::atomic<bool>& cancel);

// Opens, syncs and closes a file so its bytes are on disk before it is moved into place.
std::expected<void, std::string> sync_file(const std::filesystem::path& path);

// Writes the whole of bytes over the file at path (refusing a link there) and syncs it.
std::expected<void, std::string> write_synced(const std::filesystem::path& path, std::string_view bytes);

// The options every engine COPY into an output's write path carries: the engine then writes
// straight into that file, never into a temporary of its own beside it that a failure leaves
// behind, nor over a user's file of that name.
inline constexpr std::string_view engine_copy_options = "USE_TMP_FILE false";

// Writes the whole of bytes to the output's write path (refusing a link swapped in since the
// output checked it), syncs it and commits the output.
std::expected<void, std::string> write_and_commit(Output out, std::string_view bytes);

// Replaces a file of the program's own with the given bytes in one rename.
std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zarnu::files
