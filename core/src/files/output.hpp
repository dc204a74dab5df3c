#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/export_journal.hpp"
#include "files/export_lock.hpp"

namespace zarnu::files {

// What a verified commit wrote: the SHA-256 of the file as 64 lower-case hex digits, and its size.
struct WrittenFile {
  std::string sha256;
  std::uint64_t size = 0;
};

// A file being written for a caller. The staged form writes beside the destination and moves
// the finished file over it at commit, so the destination holds either its old content or the
// complete new one. An output dropped before its commit leaves nothing of itself behind.
class Output {
 public:
  // An output that writes to a new staged file beside destination; replace says whether the
  // commit may replace an existing destination.
  static std::expected<Output, std::string> staged(const std::filesystem::path& destination, bool replace);
  // An output for a user-visible export. A new file is written staged and moved in without
  // replacing; an existing one (with overwrite) is written in place after its old content was
  // sealed into a journalled backup, or staged when there is no data directory.
  static std::expected<Output, std::string> for_export(const std::filesystem::path& destination, bool overwrite);

  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  const std::filesystem::path& destination() const { return destination_; }
  // Where the caller writes: the staged file when there is one, else the destination.
  const std::filesystem::path& write_path() const { return staged_ ? *staged_ : destination_; }
  bool committed() const { return committed_; }
  // Whether the caller writes into the destination itself (so nothing may write beside it).
  bool in_place() const { return in_place_; }
  // The journal record of a protected overwrite.
  const std::optional<ExportRecovery>& recovery() const { return recovery_; }

  // Syncs the written file and moves it into place. On failure the staged file is gone.
  std::expected<void, std::string> commit() &&;
  // Reads the written file back through SHA-256, then commits. Stops when cancel is set.
  std::expected<WrittenFile, std::string> commit_verified(const std::atomic<bool>& cancel) &&;

 private:
  Output() = default;
  // A staged file that is owner-only when private_file, else as open as the permission mask
  // lets a new file of the user's be.
  static std::expected<Output, std::string> stage(const std::filesystem::path& destination, bool replace,
                                                  bool private_file);
  void drop() noexcept;
  std::expected<void, std::string> commit_in_place();

  std::filesystem::path destination_;
  std::optional<std::filesystem::path> staged_;
  bool replace_ = false;
  bool in_place_ = false;
  bool committed_ = false;
  std::optional<ExportRecovery> recovery_;
  // Held until the output goes away, so a restore on drop still runs under it.
  std::optional<ExportLockHold> lock_;
};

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

// Writes a whole user-visible file, overwriting allowed.
std::expected<void, std::string> write_export(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zarnu::files
