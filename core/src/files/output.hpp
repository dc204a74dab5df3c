#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarnu::files {

// A file being written for a caller. The staged form writes beside the destination and moves
// the finished file over it at commit, so the destination holds either its old content or the
// complete new one. An output dropped before its commit leaves nothing of itself behind.
class Output {
 public:
  // An output that writes to a new staged file beside destination; replace says whether the
  // commit may replace an existing destination.
  static std::expected<Output, std::string> staged(const std::filesystem::path& destination, bool replace);

  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  const std::filesystem::path& destination() const { return destination_; }
  // Where the caller writes: the staged file when there is one, else the destination.
  const std::filesystem::path& write_path() const { return staged_ ? *staged_ : destination_; }
  bool committed() const { return committed_; }

  // Syncs the written file and moves it into place. On failure the staged file is gone.
  std::expected<void, std::string> commit() &&;

 private:
  Output() = default;
  void drop() noexcept;

  std::filesystem::path destination_;
  std::optional<std::filesystem::path> staged_;
  bool replace_ = false;
  bool in_place_ = false;
  bool committed_ = false;
};

// Replaces a file of the program's own with the given bytes in one rename.
std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zarnu::files
