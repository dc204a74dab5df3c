#include "files/sync_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "files/os_error.hpp"

namespace zarnu::files {

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error());
  if (::fsync(fd) != 0) {
    std::string error = os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  ::close(fd);
  return {};
}

}  // namespace zarnu::files
