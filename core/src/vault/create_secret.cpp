#include "vault/create_secret.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/os_error.hpp"
#include "files/output.hpp"
#include "files/read_secret.hpp"

namespace zarnu::vault {
namespace {

std::expected<void, std::string> write_staged(const std::filesystem::path& path, std::string_view text) {
  auto output = files::Output::staged(path, false);
  if (!output) return std::unexpected(output.error());
  const int fd = ::open(output->write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(files::os_error());
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = files::os_error();
      ::close(fd);
      return std::unexpected(error);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(files::os_error());
  return std::move(*output).commit();
}

}  // namespace

std::expected<std::string, std::string> create_secret(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // Most often a failure means another process or thread made the file first: its content wins.
  if (!write_staged(path, text)) return files::read_secret(path);
  return std::string(text);
}

}  // namespace zarnu::vault
