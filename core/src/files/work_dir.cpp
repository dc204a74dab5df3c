/*
 * Gives the process one session folder under a per-user root, records the names of working files
 * there before they exist, and deletes by those records. A lock on the session's lease file marks
 * it as in use; sweep tries the locks of sibling sessions without waiting and clears the
 * registered entries of those it gets. The names are kept in memory under a mutex and written out
 * whole, while lookups read the registry from disk. The free functions forward to the single
 * WorkFolder that work() builds on first use.
 */
#include "files/work_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/output.hpp"
#include "files/random_name.hpp"
#include "files/read_bounded.hpp"
#include "files/registry_text.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::files {

namespace {

namespace fs = std::filesystem;

constexpr const char* lease_name = ".zarnu-lease";
constexpr const char* registry_name = ".zarnu-artifacts-v1.json";
// A registry above 4 MiB is not read, so registry() answers nothing and a sweep leaves that
// session alone.
constexpr std::uint64_t registry_cap = 4 * 1024 * 1024;

// Creates each missing folder of the path with mode 0700.
std::expected<void, std::string> make_folders(const fs::path& path) {
  fs::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (part == "/" || part.empty()) continue;
    // EEXIST lets existing parents pass with the mode they have. It also passes for a file or a
    // link, which is why private_dir looks at the last component afterwards.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error());
  }
  return {};
}

// Cuts at the first dot: "data.csv.tmp" gives "data". Without a dot, find returns npos and substr
// keeps the whole name.
std::string stem_of(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

// A registered name that a sweep may act on: exactly one ordinary path component.
bool single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// An entry that is missing or cannot be examined counts as not young, as does one exactly min_age
// old.
bool younger_than(const fs::path& path, std::chrono::nanoseconds min_age) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  auto at = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  // A modification time in the future tells nothing about age.
  if (at > current) return false;
  return current - at < min_age;
}

}  // namespace

std::expected<void, std::string> private_dir(const fs::path& path) {
  if (auto made = make_folders(path); !made) return made;
  struct stat st {};
  // lstat looks at the last component itself, so a symbolic link is refused even when it leads to
  // a folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("Zarnu's working folder must be a private folder on this computer.");
  }
  // An existing folder is checked, not repaired: mode 0750 leaves 050 under the mask and is
  // refused.
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    return std::unexpected("Zarnu's working folder must belong to you and be private to you.");
  }
  return {};
}

fs::path work_root() {
  if (const char* value = std::getenv("ZARNU_WORK_DIR"); value && !text::trim_ascii_space(value).empty()) {
    return fs::path(value);
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

std::expected<std::unique_ptr<WorkFolder>, std::string> WorkFolder::make(const fs::path& root) {
  ZARNU_PROPAGATE(local_path(root));
  fs::path private_root = root / ("zarnu-private-" + std::to_string(::geteuid()));
  ZARNU_PROPAGATE(private_dir(private_root));
  std::error_code ec;
  // The session path is built on this resolved root, and later checks compare parent paths with
  // root_ and session_ as written, so callers should derive their paths from session().
  fs::path canonical = fs::canonical(private_root, ec);
  if (ec) return std::unexpected(ec.message());

  std::unique_ptr<WorkFolder> work(new WorkFolder());
  work->root_ = canonical;
  // Only a name clash is retried: attempts 0 to 99 may go round again, a clash on attempt 100
  // returns the error, and other errors return at once.
  for (int attempt = 0;; ++attempt) {
    fs::path session = canonical / ("session-" + random_alnum(6));
    if (::mkdir(session.c_str(), 0700) == 0) {
      ::chmod(session.c_str(), 0700);
      work->session_ = session;
      break;
    }
    if (errno != EEXIST || attempt >= 100) return std::unexpected(os_error());
  }
  fs::path lease = work->session_ / lease_name;
  work->lease_ = Fd(::open(lease.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!work->lease_.valid()) return std::unexpected(os_error());
  // flock locks belong to the open file: closing another descriptor of the same file (as the
  // sweep does) never drops this one.
  while (::flock(work->lease_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(os_error());
  }
  // The registry comes after the lock. A sweep skips a session without a readable registry, so by
  // the time another run can consider this one, its lease is already held.
  if (auto written = atomic_write(work->session_ / registry_name, std::string_view("[]")); !written) {
    return std::unexpected(written.error());
  }
  return work;
}

WorkFolder::~WorkFolder() = default;

std::expected<void, std::string> WorkFolder::register_file(const fs::path& path) {
  return register_files(std::span(&path, 1));
}

std::expected<void, std::string> WorkFolder::register_files(std::span<const fs::path> paths) {
  std::lock_guard lock(names_mutex_);
  std::vector<std::string> added;
  // Takes back only what this call inserted; names from earlier calls stay registered when a batch
  // fails.
  auto undo = [&] {
    for (const auto& name : added) names_.erase(name);
  };
  for (const auto& path : paths) {
    fs::path parent = path.parent_path();
    if (parent.empty() || parent != session_) continue;
    if (path.filename().empty()) {
      undo();
      return std::unexpected("A working file is missing its name.");
    }
    std::string name = text::lossy_utf8(path.filename().native());
    // Tested before the existence check, so registering a name again succeeds even once its file
    // exists, and a duplicate within the batch is recorded once.
    if (names_.contains(name)) continue;
    struct stat st {};
    // Anything already at the name, even a dangling link, refuses the batch: recording it would
    // let a later removal delete something this run did not make.
    if (::lstat(path.c_str(), &st) == 0) {
      undo();
      return std::unexpected("That working file name is already in use.");
    }
    names_.insert(name);
    added.push_back(std::move(name));
  }
  if (added.empty()) return {};
  // The set in memory is the registry; the file is written whole once per batch.
  if (auto written = atomic_write(session_ / registry_name, registry_text(names_)); !written) {
    undo();
    return std::unexpected(written.error());
  }
  return {};
}

std::optional<std::set<std::string>> WorkFolder::registry(const fs::path& folder) const {
  // Only a direct child of the root counts, and lstat below refuses a link in its place, so a
  // registry elsewhere cannot authorise a deletion.
  if (folder.parent_path() != root_) return std::nullopt;
  std::string name = folder.filename().native();
  if (!text::valid_utf8(name) || !name.starts_with("session-")) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  auto text = read_bounded(folder / registry_name, registry_cap);
  if (!text) return std::nullopt;
  return read_registry_text(*text);
}

bool WorkFolder::owned(const fs::path& path) const {
  struct stat st {};
  return registered(path) && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

bool WorkFolder::registered(const fs::path& path) const {
  fs::path parent = path.parent_path();
  std::string name = path.filename().native();
  // The registry holds UTF-8 text, so a file name in other bytes cannot be matched to an entry and
  // counts as unregistered.
  if (parent.empty() || name.empty() || !text::valid_utf8(name)) return false;
  auto names = registry(parent);
  return names && names->contains(name);
}

std::uint64_t WorkFolder::remove_owned(const fs::path& path) const {
  return registered(path) ? remove_entry(path) : 0;
}

std::uint64_t WorkFolder::remove_entry(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  std::uint64_t size = 0;
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    // Adds up the direct entries only: a subfolder contributes its own st_size, not what it holds.
    // If the listing fails, the function returns 0 before anything is deleted.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat entry {};
      if (::lstat(it->path().c_str(), &entry) == 0) size += static_cast<std::uint64_t>(entry.st_size);
    }
    if (ec) return 0;
    fs::remove_all(path, ec);
  } else {
    // A link (the alias of a source whose name the engine would read as a pattern) goes itself;
    // what it points to is the user's.
    size = static_cast<std::uint64_t>(st.st_size);
    if (::unlink(path.c_str()) != 0) return 0;
  }
  return ec ? 0 : size;
}

std::uint64_t WorkFolder::sweep(const std::vector<fs::path>& keep, std::chrono::nanoseconds min_age) const {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return 0;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    fs::path folder = it->path();
    if (folder == session_) continue;
    auto names = registry(folder);
    if (!names) continue;
    fs::path lease = folder / lease_name;
    // Opened without O_CREAT, so a session that has no lease file is passed over, not given one.
    Fd fd(::open(lease.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) continue;
    // flock sets separately opened descriptors against each other even within one process, so this
    // skips sessions of live runs and also those this run holds through retain_session.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // A single spared name keeps the session's folder, registry and lease, so a later sweep can
    // still find what remains.
    bool spared_any = false;
    for (const auto& name : *names) {
      // The name is about to be joined to the folder, and one such as "../x" would lead out of it.
      bool spared = !single_component(name);
      if (!spared) {
        std::string stem = stem_of(name);
        for (const auto& kept : keep) {
          // A keep path ending in "data.csv" also spares "data.parquet" and "data.csv.tmp", but
          // only in the same session folder.
          if (kept.parent_path() == folder && stem_of(text::lossy_utf8(kept.filename().native())) == stem) {
            spared = true;
            break;
          }
        }
      }
      // A registered name whose file is already gone is not young, and remove_entry returns 0 for
      // it, so it does not hold the session back.
      if (!spared) spared = younger_than(folder / name, min_age);
      if (spared) {
        spared_any = true;
      } else {
        // The registry was read once above; every name in it is this session's own.
        total += remove_entry(folder / name);
      }
    }
    fd.reset();
    if (!spared_any) {
      ::unlink((folder / registry_name).c_str());
      ::unlink(lease.c_str());
      // rmdir removes only an empty folder, which is why the registry and the lease are unlinked
      // first.
      if (::rmdir(folder.c_str()) != 0) {
        // Something unregistered stays: leave a well-formed, unlocked session for a later sweep.
        const Fd made(::open(lease.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        (void)atomic_write(folder / registry_name, std::string_view("[]"));
      }
    }
  }
  return total;
}

std::expected<void, std::string> WorkFolder::retain_session(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::unexpected("Missing working directory");
  if (parent == session_) return {};
  // The mutex covers both the lookup and the locking: a second thread opening the same lease would
  // otherwise be refused by the first one's lock.
  std::lock_guard lock(retained_mutex_);
  if (retained_.contains(parent)) return {};
  // Checked before the lease is opened, so a path that is not registered, is missing or is a link
  // cannot lock a session.
  if (!owned(path)) return std::unexpected("This is not a Zarnu working copy");
  Fd fd(::open((parent / lease_name).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(os_error());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    return std::unexpected(busy ? "lock acquisition failed because the operation would block"
                                : "lock acquisition failed due to I/O error");
  }
  // The stored descriptor holds the lock for as long as this WorkFolder lives, and sweeps skip the
  // session meanwhile.
  retained_.emplace(parent, std::move(fd));
  return {};
}

// A local static is initialised once even when threads arrive together, so callers share one
// session or one stored error.
std::expected<WorkFolder*, std::string> work() {
  // Made once; the folder and its lease live until the process ends.
  static const std::expected<WorkFolder*, std::string> state = []() -> std::expected<WorkFolder*, std::string> {
    auto made = WorkFolder::make(work_root());
    ZARNU_PROPAGATE(made);
    // After release() no destructor closes the lease; the system drops the lock when the process
    // ends.
    return made->release();
  }();
  return state;
}

std::expected<fs::path, std::string> work_dir() {
  auto w = work();
  ZARNU_PROPAGATE(w);
  return (*w)->session();
}

std::expected<fs::path, std::string> cache_root() {
  auto w = work();
  ZARNU_PROPAGATE(w);
  return (*w)->root();
}

std::expected<void, std::string> register_file(const fs::path& path) {
  auto w = work();
  ZARNU_PROPAGATE(w);
  return (*w)->register_file(path);
}

std::expected<void, std::string> register_files(std::span<const fs::path> paths) {
  auto w = work();
  ZARNU_PROPAGATE(w);
  return (*w)->register_files(paths);
}

// The functions that return no error text turn a failed work() into their empty answer: no
// registry here, false from owned, and 0 from remove_owned and sweep.
std::optional<std::set<std::string>> registry(const fs::path& folder) {
  auto w = work();
  return w ? (*w)->registry(folder) : std::nullopt;
}

bool owned(const fs::path& path) {
  auto w = work();
  return w && (*w)->owned(path);
}

std::uint64_t remove_owned(const fs::path& path) {
  auto w = work();
  return w ? (*w)->remove_owned(path) : 0;
}

std::uint64_t sweep(const std::vector<fs::path>& keep, std::chrono::nanoseconds min_age) {
  auto w = work();
  return w ? (*w)->sweep(keep, min_age) : 0;
}

std::expected<void, std::string> retain_session(const fs::path& path) {
  // Tested before work(), so a bare file name is refused without creating a session folder.
  if (path.parent_path().empty()) return std::unexpected("Missing working directory");
  auto w = work();
  ZARNU_PROPAGATE(w);
  return (*w)->retain_session(path);
}

}  // namespace zarnu::files
