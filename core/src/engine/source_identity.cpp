/*
 * Turns one stat call into a comparable value, so all five fields describe the same moment; a
 * failed stat gives nothing.
 */
#include "engine/source_identity.hpp"

#include <sys/stat.h>

namespace zarnu::engine {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  // The seconds are widened before the multiplication, so it runs in 64 bits: 2 s and 5 ns give
  // 2,000,000,005.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

std::optional<SourceIdentity> source_identity(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return SourceIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

}  // namespace zarnu::engine
