/*
 * Writes a whole buffer to a descriptor, going on after short writes: if write takes 3 of 10
 * bytes, the next call offers the other 7.
 */
#include "files/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "files/os_error.hpp"

namespace zarnu::files {

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace zarnu::files
