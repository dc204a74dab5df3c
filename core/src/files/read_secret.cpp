/*
 * Reads a small key file into a string through one descriptor. The path is screened and opened,
 * fstat supplies the type and owner to check, fchmod tightens the mode, and only then are bytes
 * read. They pass through a fixed stack buffer that is wiped on each way out once reading has
 * begun.
 */
#include "files/read_secret.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "files/fd.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {
namespace {

constexpr std::size_t SECRET_CAP = 4096;

}  // namespace

std::expected<std::string, std::string> read_secret(const std::filesystem::path& path) {
  ZARNU_PROPAGATE(local_path(path));
  // One descriptor for every check and the read, so nothing can be swapped in between;
  // O_NONBLOCK keeps a named pipe from stalling the open.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link, so a link
    // gets the same message as other non-regular files.
    if (errno == ELOOP) return std::unexpected("Invalid private key file");
    return std::unexpected(os_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected("Invalid private key file");
  if (st.st_uid != ::geteuid()) return std::unexpected("Private key belongs to another user");
  // The mask includes the setuid, setgid and sticky bits, so 0644 and 04600 are both reset to
  // 0600.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return std::unexpected(os_error());

  // The spare byte tells a file of exactly 4,096 bytes, which passes, from a longer one, which
  // fills all 4,097.
  std::array<char, SECRET_CAP + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = os_error();
      ::explicit_bzero(buffer.data(), buffer.size());
      return std::unexpected(error);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > SECRET_CAP) {
    ::explicit_bzero(buffer.data(), buffer.size());
    return std::unexpected("This file is too large for this operation.");
  }
  std::string text(buffer.data(), filled);
  ::explicit_bzero(buffer.data(), buffer.size());
  if (!text::valid_utf8(text)) {
    ::explicit_bzero(text.data(), text.size());
    return std::unexpected("This file is not valid UTF-8 text.");
  }
  return text;
}

}  // namespace zarnu::files
