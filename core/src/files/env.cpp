/*
 * Passes working-folder requests on to the folder `work` points at and settles the answer when
 * that pointer is null: calls that return an expected fail with one shared sentence, while the
 * yes-or-no questions answer false and a removal reports 0.
 */
#include "files/env.hpp"

#include "files/work_dir.hpp"

namespace zarnu {
namespace {

constexpr const char* UNAVAILABLE = "private working storage is unavailable";

}  // namespace

std::expected<std::filesystem::path, std::string> Env::session() const {
  if (!work) return std::unexpected(UNAVAILABLE);
  return work->session();
}

bool Env::in_session(const std::filesystem::path& path) const {
  // Compares the parent as written, resolving no links or "..": with session /s, /s/a matches but
  // /s/sub/a does not, and a bare name has no parent to compare.
  return work && path.has_parent_path() && path.parent_path() == work->session();
}

std::expected<void, std::string> Env::register_file(const std::filesystem::path& path) const {
  if (!work) return std::unexpected(UNAVAILABLE);
  return work->register_file(path);
}

std::expected<void, std::string> Env::register_files(std::span<const std::filesystem::path> paths) const {
  if (!work) return std::unexpected(UNAVAILABLE);
  return work->register_files(paths);
}

bool Env::owned(const std::filesystem::path& path) const {
  return work && work->owned(path);
}

std::uint64_t Env::remove_owned(const std::filesystem::path& path) const {
  return work ? work->remove_owned(path) : 0;
}

std::expected<void, std::string> Env::retain_session(const std::filesystem::path& path) const {
  if (!work) return std::unexpected(UNAVAILABLE);
  return work->retain_session(path);
}

}  // namespace zarnu
