#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "files/fd.hpp"

namespace zarnu::files {

// The private working folder of one run: a leased session folder inside the per-user private
// root, and the registry of the working files this run made there. Only registered files are
// ever deleted, and only sessions whose lease nobody holds are swept.
class WorkFolder {
 public:
  // Makes the private root inside root, then a fresh session folder, locks its lease and
  // writes an empty registry.
  static std::expected<std::unique_ptr<WorkFolder>, std::string> make(const std::filesystem::path& root);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The canonical private root and this run's session folder inside it.
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& session() const { return session_; }

  // Records the path's file name before the caller makes the file; paths outside the session
  // folder pass and are not recorded.
  std::expected<void, std::string> register_file(const std::filesystem::path& path);
  // The same for several paths, with one write of the registry: all are recorded, or none.
  std::expected<void, std::string> register_files(std::span<const std::filesystem::path> paths);
  // The registered names of a session folder under the private root; nothing when it has no
  // readable registry.
  std::optional<std::set<std::string>> registry(const std::filesystem::path& folder) const;
  // Whether the path is a registered, existing, non-link entry of a session folder.
  bool owned(const std::filesystem::path& path) const;
  // Deletes an owned file or folder, or a registered link (the link itself, never what it points
  // to); the bytes freed, 0 when nothing was removed.
  std::uint64_t remove_owned(const std::filesystem::path& path) const;
  // Removes what other runs' abandoned sessions left, sparing files that share a stem with a
  // keep path in their session and files modified less than min_age ago.
  std::uint64_t sweep(const std::vector<std::filesystem::path>& keep, std::chrono::nanoseconds min_age) const;
  // Keeps the older session that holds a working file in use for the rest of the run.
  std::expected<void, std::string> retain_session(const std::filesystem::path& path);

 private:
  WorkFolder() = default;
  // Whether the path is a registered name of a session folder (whatever is there now).
  bool registered(const std::filesystem::path& path) const;
  // Removes what is at path, a link itself and a folder with its content; the bytes freed.
  static std::uint64_t remove_entry(const std::filesystem::path& path);

  std::filesystem::path root_;
  std::filesystem::path session_;
  Fd lease_{-1};
  std::mutex names_mutex_;
  std::set<std::string> names_;
  std::mutex retained_mutex_;
  std::map<std::filesystem::path, Fd> retained_;
};

// Makes the folder (and missing parents) owner-only and checks it is a real folder private to
// this user.
std::expected<void, std::string> private_dir(const std::filesystem::path& path);

// Where the private root goes: ZARNU_WORK_DIR when it holds more than white space, else the
// system temporary folder.
std::filesystem::path work_root();

// This run's working folder, made on first use; a failure is final for the run.
std::expected<WorkFolder*, std::string> work();

std::expected<std::filesystem::path, std::string> work_dir();
std::expected<std::filesystem::path, std::string> cache_root();
std::expected<void, std::string> register_file(const std::filesystem::path& path);
std::expected<void, std::string> register_files(std::span<const std::filesystem::path> paths);
std::optional<std::set<std::string>> registry(const std::filesystem::path& folder);
bool owned(const std::filesystem::path& path);
std::uint64_t remove_owned(const std::filesystem::path& path);
std::uint64_t sweep(const std::vector<std::filesystem::path>& keep, std::chrono::nanoseconds min_age);
std::expected<void, std::string> retain_session(const std::filesystem::path& path);

}  // namespace zarnu::files
