#include "files/read_bounded.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "files/fd.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {

std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::uint64_t cap) {
  if (auto local = local_path(path); !local) return std::unexpected(local.error());
  // Opening a pipe for reading waits for a writer: the open does not wait, and only an ordinary file is read.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(os_error());
  struct stat meta {};
  if (::fstat(fd.get(), &meta) != 0) return std::unexpected(os_error());
  if (!S_ISREG(meta.st_mode) && !S_ISDIR(meta.st_mode)) return std::unexpected(std::string(NOT_ORDINARY_FILE));
  // One byte past the cap is enough to tell that the file is too large.
  std::uint64_t limit = cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  std::string text;
  char buffer[65536];
  while (text.size() < limit) {
    std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, limit - text.size());
    ssize_t got = ::read(fd.get(), buffer, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.size() > cap) return std::unexpected("This file is too large for this operation.");
  if (!text::valid_utf8(text)) return std::unexpected("This file is not valid UTF-8 text.");
  return text;
}

}  // namespace zarnu::files
