#pragma once

// What the core needs of the run it serves: where protected data lives, the working folder, the memory
// budget and whether working copies are encrypted. Built once at start-up and handed down; a test builds its
// own instead of changing the process's environment. A default value has no working folder: everything that
// needs one answers "private working storage is unavailable".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace zarnu::files {
class WorkFolder;
}

namespace zarnu {

struct Env {
  // The data folder; with one, working copies are kept in their protected form.
  std::optional<std::filesystem::path> data_dir;
  // This run's working folder; it outlives every value that points at it.
  files::WorkFolder* work = nullptr;
  // The memory all tabs share, in the engine's words ("4GB").
  std::string memory_budget;
  // Whether working copies are to be written encrypted now; asked at each write, since the user's setting
  // may change while the program runs. Empty: never.
  std::function<bool()> encrypt;

  // Whether working copies are encrypted now: never without a data folder.
  bool encrypted() const { return data_dir && encrypt && encrypt(); }
  // This run's session folder, or "private working storage is unavailable".
  std::expected<std::filesystem::path, std::string> session() const;
  // Whether the path lies directly in the session folder (no file-system access).
  bool in_session(const std::filesystem::path& path) const;
  // The working folder's registry, as files::WorkFolder offers it; without a folder, registering fails and
  // nothing is owned.
  std::expected<void, std::string> register_file(const std::filesystem::path& path) const;
  std::expected<void, std::string> register_files(std::span<const std::filesystem::path> paths) const;
  bool owned(const std::filesystem::path& path) const;
  std::uint64_t remove_owned(const std::filesystem::path& path) const;
  // Keeps the older session holding a working copy in use for the rest of the run.
  std::expected<void, std::string> retain_session(const std::filesystem::path& path) const;
};

}  // namespace zarnu
