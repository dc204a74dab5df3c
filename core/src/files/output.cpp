#include "files/output.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/random_name.hpp"
#include "files/write_all.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {

namespace {

constexpr const char* exists_text = "An output with this name already exists. Choose a new name.";
constexpr const char* not_regular_text = "Choose a regular output file.";

std::string staged_extension(const std::filesystem::path& destination) {
  std::string ext = destination.extension().native();
  if (ext.size() > 1 && text::valid_utf8(ext)) return ext.substr(1);
  return "tmp";
}

// Opens, syncs and closes a file so its bytes are on disk before it is moved into place.
std::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(os_error());
  if (::fsync(fd) != 0) {
    std::string error = os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(os_error());
  return {};
}

// Moves from onto to, failing when to exists; a hard link stands in where the file system
// cannot rename that way.
std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Another writer won the name: say so in the words the user sees for a taken name.
  auto refused = [] { return std::unexpected(errno == EEXIST ? exists_text : os_error()); };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return refused();
  if (::link(from.c_str(), to.c_str()) != 0) return refused();
  ::unlink(from.c_str());
  return {};
}

}  // namespace

std::expected<Output, std::string> Output::staged(const std::filesystem::path& destination, bool replace) {
  return stage(destination, replace, true);
}

std::expected<Output, std::string> Output::stage(const std::filesystem::path& destination, bool replace,
                                                 bool private_file) {
  if (auto local = local_path(destination); !local) return std::unexpected(local.error());
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0) {
    bool regular = S_ISREG(st.st_mode);
    if (!replace) return std::unexpected(regular ? exists_text : not_regular_text);
    if (!regular) return std::unexpected(not_regular_text);
  }
  std::filesystem::path folder = destination.parent_path();
  std::string ext = staged_extension(destination);
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path name = ".zarnu-output-" + random_alnum(6) + "." + ext;
    std::filesystem::path path = folder.empty() ? name : folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return std::unexpected(os_error());
    }
    // The umask may have narrowed the mode further: a private file is exactly owner read and
    // write, and any file must stay writable by its owner for the caller and the commit.
    struct stat made {};
    if (private_file)
      ::fchmod(fd, 0600);
    else if (::fstat(fd, &made) == 0 && (made.st_mode & 0600) != 0600)
      ::fchmod(fd, (made.st_mode & 07777) | 0600);
    ::close(fd);
    Output out;
    out.destination_ = destination;
    out.staged_ = std::move(path);
    out.replace_ = replace;
    return out;
  }
}

Output::Output(Output&& other) noexcept
    : destination_(std::move(other.destination_)),
      staged_(std::move(other.staged_)),
      replace_(other.replace_),
      in_place_(other.in_place_),
      committed_(other.committed_),
      recovery_(std::move(other.recovery_)),
      lock_(std::move(other.lock_)) {
  other.staged_.reset();
  other.recovery_.reset();
  other.lock_.reset();
  other.committed_ = true;
}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    drop();
    destination_ = std::move(other.destination_);
    staged_ = std::move(other.staged_);
    replace_ = other.replace_;
    in_place_ = other.in_place_;
    committed_ = other.committed_;
    recovery_ = std::move(other.recovery_);
    lock_.reset();
    if (other.lock_) lock_.emplace(std::move(*other.lock_));
    other.staged_.reset();
    other.recovery_.reset();
    other.lock_.reset();
    other.committed_ = true;
  }
  return *this;
}

Output::~Output() {
  drop();
}

void Output::drop() noexcept {
  if (staged_) {
    ::unlink(staged_->c_str());
    staged_.reset();
  }
  if (!committed_ && in_place_) {
    if (recovery_) {
      // A failed restore keeps its record in the journal, and the next start tries again.
      if (restore_export(*recovery_)) committed_ = true;
    } else {
      ::unlink(destination_.c_str());
    }
  }
  recovery_.reset();
}

std::expected<void, std::string> Output::commit() && {
  if (!staged_) {
    if (!in_place_) return std::unexpected("Missing output staging file.");
    return commit_in_place();
  }
  std::filesystem::path staged = std::move(*staged_);
  staged_.reset();
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    ::unlink(staged.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto synced = sync_file(staged); !synced) return fail(synced.error());
  if (replace_) {
    if (::rename(staged.c_str(), destination_.c_str()) != 0) return fail(os_error());
  } else if (auto moved = rename_no_replace(staged, destination_); !moved) {
    return fail(moved.error());
  }
  committed_ = true;
  return {};
}

std::expected<void, std::string> write_and_commit(Output out, std::string_view bytes) {
  int fd = ::open(out.write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(os_error());
  auto written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error());
  if (::close(fd) != 0 && written) written = std::unexpected(os_error());
  if (!written) return written;
  return std::move(out).commit();
}

std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  auto out = Output::staged(path, true);
  if (!out) return std::unexpected(out.error());
  return write_and_commit(std::move(*out), bytes);
}

std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return atomic_write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zarnu::files
