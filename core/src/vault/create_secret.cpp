#include "vault/create_secret.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "files/fd.hpp"
#include "files/os_error.hpp"
#include "files/output.hpp"
#include "files/read_secret.hpp"
#include "files/write_all.hpp"
#include "text/propagate.hpp"

namespace zarnu::vault {
namespace {

std::expected<void, std::string> write_staged(const std::filesystem::path& path, std::string_view text) {
  auto output = files::Output::staged(path, false);
  ZARNU_PROPAGATE(output);
  // The staged name is opened again: never through a link swapped in meanwhile.
  files::Fd fd(::open(output->write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(files::os_error());
  auto written = files::write_all(fd.get(), text);
  if (fd.close() != 0 && written) written = std::unexpected(files::os_error());
  if (!written) return written;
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
