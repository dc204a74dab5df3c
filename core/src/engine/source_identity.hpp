#pragma once

// Which file a path names and how it stood, finer than a SourceMark: the device and inode, and the modification
// and change times to the nanosecond. A file rewritten in place, replaced by a rename, or touched and given its
// old modification time back (which moves its change time) no longer has the identity it had.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zarnu::engine {

struct SourceIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  auto operator<=>(const SourceIdentity&) const = default;
};

// The identity of the file at path now (through symbolic links), or nothing when it cannot be examined.
std::optional<SourceIdentity> source_identity(const std::filesystem::path& path);

}  // namespace zarnu::engine
