/*
 * Opens a folder read-only and calls fsync on it; an empty path, as parent_path gives for a bare
 * file name, means the current folder.
 */
#include "files/sync_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "files/fd.hpp"
#include "files/os_error.hpp"

namespace zarnu::files {

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
  const Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(os_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error());
  return {};
}

}  // namespace zarnu::files
