/*
 * Finds the path of the running executable and swaps a new file into its place. The new bytes go
 * to a fresh file in the program's own folder, because rename replaces a name in one step only
 * within a single file system. The order is write, mode, sync, close, rename, so the program's
 * name does not come to refer to a file that is still being filled.
 */
#include "updates/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/fd.hpp"
#include "files/os_error.hpp"
#include "files/random_name.hpp"
#include "files/sync_folder.hpp"
#include "files/write_all.hpp"

namespace zarnu::updates {

namespace {

using commands::UpdateError;
using commands::UpdateFailure;

UpdateError failure(int code, const std::string& what) {
  bool denied = code == EACCES || code == EPERM || code == EROFS;
  return UpdateError{denied ? UpdateFailure::permission : UpdateFailure::other, what + ": " + files::os_error(code)};
}

}  // namespace

std::expected<std::filesystem::path, std::string> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

std::expected<void, UpdateError> replace_program(int fd, const std::filesystem::path& program) {
  struct stat old {};
  if (stat(program.c_str(), &old) != 0) return std::unexpected(failure(errno, "cannot read the program's mode"));
  auto folder = program.parent_path();
  auto temporary = folder / ("." + program.filename().string() + ".update-" + files::random_alnum(12));
  // O_EXCL makes the open fail rather than reuse a file or link that already has this name, and
  // 0600 keeps the unfinished copy to its owner.
  files::Fd out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return std::unexpected(failure(errno, "cannot write beside the program"));
  // The error code comes in as an argument because reset and unlink may overwrite errno before the
  // message is built.
  auto fail = [&](int code, const std::string& what) {
    out.reset();
    unlink(temporary.c_str());
    return std::unexpected(failure(code, what));
  };
  std::vector<char> buf(1 << 16);
  for (off_t at = 0;;) {
    // pread counts its own offset, so the copy starts at byte 0 wherever earlier reads left the
    // descriptor.
    ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0) return fail(errno, "cannot read the package");
    if (n == 0) break;
    if (auto w = files::write_all(out.get(), std::string_view(buf.data(), static_cast<std::size_t>(n))); !w)
      return fail(errno, "cannot write the new program");
    at += n;
  }
  // 07777 drops the file type and keeps the permission, set-id and sticky bits; unlike the mode
  // given to open, fchmod is not cut down by the umask.
  if (fchmod(out.get(), old.st_mode & 07777) != 0) return fail(errno, "cannot give the new program its mode");
  if (fsync(out.get()) != 0) return fail(errno, "cannot sync the new program");
  if (out.close() != 0) return fail(errno, "cannot close the new program");
  if (rename(temporary.c_str(), program.c_str()) != 0) return fail(errno, "cannot put the new program in place");
  (void)files::sync_folder(folder);
  return {};
}

}  // namespace zarnu::updates
