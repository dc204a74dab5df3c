/*
 * Writes files under a temporary name beside their destination and moves them into place once
 * their bytes are synced. Output::staged checks the destination, leaves a locked marker and
 * creates the staged file; the caller writes to write_path, and commit or commit_verified then
 * ends the output's hold on it. Until then the object owns both staged file and marker, and
 * dropping it removes them. The marker folder is shared by the whole process behind a mutex, and
 * the locks on the markers tell remove_stale_staged which outputs are still alive.
 */
#include "files/output.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "files/fd.hpp"
#include "files/hex.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/random_name.hpp"
#include "files/write_all.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {

namespace {

constexpr const char* exists_text = "An output with this name already exists. Choose a new name.";
constexpr const char* not_regular_text = "Choose a regular output file.";
constexpr const char* stopped = "The save was stopped before it finished.";

// Gives the extension without its dot, "csv" for "report.csv"; a missing one, a bare dot or
// invalid UTF-8 gives "tmp".
std::string staged_extension(const std::filesystem::path& destination) {
  std::string ext = destination.extension().native();
  if (ext.size() > 1 && text::valid_utf8(ext)) return ext.substr(1);
  return "tmp";
}

// Moves from onto to, failing when to exists; a hard link stands in where the file system
// cannot rename that way.
std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Another writer won the name: say so in the words the user sees for a taken name.
  auto refused = [] { return std::unexpected(errno == EEXIST ? exists_text : os_error()); };
  // The kernel checks for the name and moves the file in one step, so no other writer can slip in
  // between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These three say that the call or its flag is not supported here; any other error is the real
  // answer.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return refused();
  // link also fails with EEXIST on a taken name, so the fallback replaces nothing either.
  if (::link(from.c_str(), to.c_str()) != 0) return refused();
  ::unlink(from.c_str());
  return {};
}

// remove_stale_staged knows its files by these two prefixes, so files left under a former prefix
// would not be found after a change.
constexpr std::string_view marker_prefix = ".zarnu-staged-";
constexpr std::string_view staged_prefix = ".zarnu-output-";

std::mutex markers_mutex;
std::optional<std::filesystem::path>& markers_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// A locked marker naming the staged path, in place before the staged file exists: written under a temporary
// name and moved in, so a marker under its final name always holds its whole path. Nothing when no folder is
// set or the marker cannot be made (the write goes ahead unmarked, as before).
std::pair<std::optional<std::filesystem::path>, int> make_marker(const std::filesystem::path& staged) {
  std::optional<std::filesystem::path> folder;
  {
    std::lock_guard lock(markers_mutex);
    folder = markers_folder();
  }
  if (!folder) return {std::nullopt, -1};
  std::error_code ec;
  // The sweep may run from another working folder, where a relative path would name something
  // else.
  const std::filesystem::path full = std::filesystem::absolute(staged, ec);
  if (ec) return {std::nullopt, -1};
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string id = random_alnum(12);
    const auto temporary = *folder / (std::string(marker_prefix) + id + ".tmp");
    const auto marker = *folder / (std::string(marker_prefix) + id);
    Fd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return {std::nullopt, -1};
    }
    // The lock is taken before the path is written, so a sweep that comes by now finds the marker
    // held.
    if (::flock(fd.get(), LOCK_EX) != 0 || !write_all(fd.get(), full.native())) {
      ::unlink(temporary.c_str());
      return {std::nullopt, -1};
    }
    // A start's sweep may have taken the temporary before it was locked; then it is gone and we try again.
    if (::rename(temporary.c_str(), marker.c_str()) != 0) continue;
    // The lock belongs to the open file and not to its name, so it outlasts the rename and holds
    // until drop_marker closes the descriptor.
    return {marker, fd.release()};
  }
  return {std::nullopt, -1};
}

void drop_marker(std::optional<std::filesystem::path>& marker, int& fd) noexcept {
  // Unlinked while still locked: closing first would let a sweep take the marker up in between.
  // Both values are cleared, so a second call does nothing.
  if (marker) ::unlink(marker->c_str());
  marker.reset();
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

}  // namespace

void set_staged_markers(const std::filesystem::path& folder) {
  // Outputs already staged keep the marker they have; only later ones see the new folder.
  std::lock_guard lock(markers_mutex);
  if (folder.empty())
    markers_folder().reset();
  else
    markers_folder() = folder;
}

void remove_stale_staged() {
  std::optional<std::filesystem::path> folder;
  {
    std::lock_guard lock(markers_mutex);
    folder = markers_folder();
  }
  if (!folder) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(*folder, ec);
  if (ec) return;
  // The names are gathered before anything is removed, so the folder does not change under the
  // iterator.
  std::vector<std::filesystem::path> markers;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (std::string_view(it->path().filename().native()).starts_with(marker_prefix)) markers.push_back(it->path());
  }
  for (const auto& marker : markers) {
    // A separate open conflicts with the lock of a live output even inside one process, which is
    // how this run's own outputs are spared.
    Fd fd(::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) continue;
    // Held: its output is alive.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // A marker not yet moved in was made before its staged file: there is nothing else to remove.
    if (marker.native().ends_with(".tmp")) {
      ::unlink(marker.c_str());
      continue;
    }
    std::string named;
    char block[4096];
    // The limit keeps an oversized marker from being read on and on; a path needs far less.
    for (ssize_t got; (got = ::read(fd.get(), block, sizeof block)) > 0 && named.size() < 65536;)
      named.append(block, static_cast<std::size_t>(got));
    const std::filesystem::path staged(named);
    struct stat st {};
    // Only a staged file of ours, never whatever else a damaged marker might name.
    if (!named.empty() && staged.is_absolute() &&
        std::string_view(staged.filename().native()).starts_with(staged_prefix) && ::lstat(staged.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      ::unlink(staged.c_str());
    ::unlink(marker.c_str());
  }
}

std::expected<void, std::string> sync_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(os_error());
  // fsync covers the file and not just this descriptor, so it also flushes what the caller wrote
  // through one of its own.
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error());
  if (fd.close() != 0) return std::unexpected(os_error());
  return {};
}

std::expected<void, std::string> write_synced(const std::filesystem::path& path, std::string_view bytes) {
  // There is no O_CREAT: the file must already be there, as a staged one is.
  Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(os_error());
  auto written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(os_error());
  // The descriptor is closed in any case, but its error is reported only when nothing failed
  // earlier, so the first cause is kept.
  if (fd.close() != 0 && written) written = std::unexpected(os_error());
  return written;
}

std::expected<WrittenFile, std::string> digest_file(const std::filesystem::path& path,
                                                    const std::atomic<bool>& cancel) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(os_error());
  // The size is taken before the first read, to be compared with the count of bytes hashed at the
  // end.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected("SHA-256 is unavailable");
  }
  std::uint64_t hashed = 0;
  std::vector<unsigned char> block(65536);
  while (true) {
    // Asked before each block, so a stop waits for one read of at most 64 KiB.
    if (cancel.load()) return std::unexpected(stopped);
    ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    if (got == 0) break;
    EVP_DigestUpdate(sha.get(), block.data(), static_cast<std::size_t>(got));
    hashed += static_cast<std::uint64_t>(got);
  }
  fd.reset();
  if (cancel.load()) return std::unexpected(stopped);
  // A receipt must describe the file exactly; one that changed while it was read does not.
  if (hashed != static_cast<std::uint64_t>(st.st_size)) {
    return std::unexpected("The saved file changed while it was being checked.");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &length);
  // SHA-256 fills 32 bytes of the buffer, which to_hex writes as 64 digits.
  return WrittenFile{to_hex(std::span<const std::uint8_t>(digest, length)), hashed};
}

std::filesystem::path staged_name(const std::filesystem::path& destination) {
  std::filesystem::path folder = destination.parent_path();
  std::filesystem::path name = std::string(staged_prefix) + random_alnum(6) + "." + staged_extension(destination);
  // The same folder as the destination, since a rename cannot cross from one file system to
  // another.
  return folder.empty() ? name : folder / name;
}

namespace {

std::expected<void, std::string> check_destination(const std::filesystem::path& destination, bool replace) {
  ZARNU_PROPAGATE(local_path(destination));
  struct stat st {};
  // lstat looks at a link itself, so a link at the destination is refused as not regular even when
  // it points to an ordinary file.
  if (::lstat(destination.c_str(), &st) == 0) {
    bool regular = S_ISREG(st.st_mode);
    if (!replace) return std::unexpected(regular ? exists_text : not_regular_text);
    if (!regular) return std::unexpected(not_regular_text);
  }
  return {};
}

}  // namespace

std::expected<Output, std::string> Output::staged(const std::filesystem::path& destination, bool replace,
                                                  Access access) {
  ZARNU_PROPAGATE(check_destination(destination, replace));
  for (int attempt = 0;; ++attempt) {
    // staged_at can fail before any system call sets errno, and an EEXIST left from earlier work
    // would then look like a taken staged name. Only a real EEXIST draws a new random name, up to
    // 101 tries in all.
    errno = 0;
    auto out = staged_at(destination, staged_name(destination), replace, access);
    if (out || errno != EEXIST || attempt >= 100) return out;
  }
}

std::expected<Output, std::string> Output::staged_at(const std::filesystem::path& destination,
                                                     const std::filesystem::path& path, bool replace, Access access) {
  const bool private_file = access == Access::owner_only;
  if (auto ok = check_destination(destination, replace); !ok) return std::unexpected(ok.error());
  // Made before the staged file: a run killed between the two steps leaves a marker that names
  // nothing, which the sweep just deletes, and never a staged file without its record.
  auto [marker, marker_fd] = make_marker(path);
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file ? 0600 : 0666));
  if (!fd.valid()) {
    // drop_marker's own calls may change errno, which staged reads to decide on another try, so it
    // is put back before returning.
    const int error = errno;
    auto failed = std::unexpected(os_error());
    drop_marker(marker, marker_fd);
    errno = error;
    return failed;
  }
  // The umask may have narrowed the mode further: a private file is exactly owner read and
  // write, and any file must stay writable by its owner for the caller and the commit.
  struct stat made {};
  // With a umask of 0222 a user_default file starts as 0444 and becomes 0644 here.
  if (private_file)
    ::fchmod(fd.get(), 0600);
  else if (::fstat(fd.get(), &made) == 0 && (made.st_mode & 0600) != 0600)
    ::fchmod(fd.get(), (made.st_mode & 07777) | 0600);
  // The output keeps no descriptor of the staged file; whoever writes opens write_path anew.
  Output out;
  out.destination_ = destination;
  out.staged_ = path;
  out.marker_ = std::move(marker);
  out.marker_fd_ = marker_fd;
  out.replace_ = replace;
  return out;
}

Output::Output(Output&& other) noexcept
    : destination_(std::move(other.destination_)),
      staged_(std::move(other.staged_)),
      marker_(std::exchange(other.marker_, std::nullopt)),
      marker_fd_(std::exchange(other.marker_fd_, -1)),
      replace_(other.replace_),
      committed_(other.committed_) {
  // A moved-from optional still holds a value, so without this reset the source's destructor would
  // go on to unlink.
  other.staged_.reset();
  other.committed_ = true;
}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    // The output being overwritten gives up its own staged file and marker first. The check above
    // matters here: assigning an output to itself would delete the file it is writing.
    drop();
    destination_ = std::move(other.destination_);
    staged_ = std::move(other.staged_);
    marker_ = std::exchange(other.marker_, std::nullopt);
    marker_fd_ = std::exchange(other.marker_fd_, -1);
    replace_ = other.replace_;
    committed_ = other.committed_;
    other.staged_.reset();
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
  // The marker goes last, so a run killed before this point still leaves the sweep a record of the
  // staged file.
  drop_marker(marker_, marker_fd_);
}

std::expected<void, std::string> Output::commit() && {
  if (!staged_) return std::unexpected("Missing output staging file.");
  std::filesystem::path staged = std::move(*staged_);
  // From here the destructor no longer removes the staged file, so each way out below must move it
  // or unlink it. A second commit finds nothing staged and fails above.
  staged_.reset();
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    ::unlink(staged.c_str());
    drop_marker(marker_, marker_fd_);
    return std::unexpected(std::move(error));
  };
  // Synced before the rename: otherwise a power cut could leave the destination's name on a file
  // whose bytes never reached the disk.
  if (auto synced = sync_file(staged); !synced) return fail(synced.error());
  if (replace_) {
    // The message is made before fail runs, so its unlink cannot disturb errno.
    if (::rename(staged.c_str(), destination_.c_str()) != 0) return fail(os_error());
  } else if (auto moved = rename_no_replace(staged, destination_); !moved) {
    return fail(moved.error());
  }
  // Moved in: the marker must not outlive the staged name, or a later start could take another's file for it.
  drop_marker(marker_, marker_fd_);
  committed_ = true;
  return {};
}

std::expected<WrittenFile, std::string> Output::commit_verified(const std::atomic<bool>& cancel) && {
  // Hashed before the move, so a stop or a failed read leaves the destination as it was. The
  // staged file then still belongs to this object and goes when it is dropped.
  auto digest = digest_file(write_path(), cancel);
  if (!digest) return digest;
  ZARNU_PROPAGATE(std::move(*this).commit());
  return digest;
}

std::expected<void, std::string> write_and_commit(Output out, std::string_view bytes) {
  // The output was taken by value, so returning here destroys it and removes the half-written
  // staged file.
  if (auto written = write_synced(out.write_path(), bytes); !written) return written;
  return std::move(out).commit();
}

std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  // The access is left at owner_only, so the new file has mode 0600 whatever the old one had.
  auto out = Output::staged(path, true);
  ZARNU_PROPAGATE(out);
  return write_and_commit(std::move(*out), bytes);
}

std::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return atomic_write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zarnu::files
