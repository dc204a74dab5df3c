/*
 * Two paths count as one file when stat, which follows symbolic links, reports the same device and
 * inode for both.
 */
#include "engine/same_file.hpp"

#include <sys/stat.h>

namespace zarnu::engine {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat x {};
  struct stat y {};
  if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace zarnu::engine
