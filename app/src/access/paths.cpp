/*
 * Brings paths into the forms the grant checks compare, and does the comparing by components
 * instead of by raw text. Existing paths are resolved through the system, while for an output only
 * the folder is resolved, because the file itself may not exist yet.
 */
#include "access/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::access {

namespace {

// The components that name something: empty ones (from doubled or trailing separators) and "." left out.
std::vector<fs::path> parts(const fs::path& path) {
  // "/a//b/./c/" gives "/", "a", "b" and "c". A ".." is kept, since dropping it could change which
  // file is meant.
  std::vector<fs::path> out;
  for (const auto& part : path)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

}  // namespace

std::expected<fs::path, std::string> canonical_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(files::os_error(errno));
  return fs::path(resolved.get());
}

bool ComponentLess::operator()(const fs::path& a, const fs::path& b) const {
  auto x = parts(a);
  auto y = parts(b);
  // Plain text order would put "/a/b c" before "/a/b/c", as a space sorts below the separator;
  // here "b" sorts before "b c", so "/a/b/c" comes first.
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                      [](const fs::path& l, const fs::path& r) { return l.native() < r.native(); });
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = parts(path);
  auto r = parts(root);
  // Whole components must match: "/data/app2" is not inside "/data/app". Links and ".." are not
  // resolved here, so callers pass canonical paths.
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (p[i].native() != r[i].native()) return false;
  return true;
}

fs::path folder_of(const fs::path& path) {
  auto p = parts(path);
  fs::path folder;
  // Written as i + 1 < size because size - 1 would wrap around for a path without components.
  for (std::size_t i = 0; i + 1 < p.size(); ++i) folder /= p[i];
  return folder;
}

std::optional<fs::path> file_name(const fs::path& path) {
  auto p = parts(path);
  if (p.empty() || p.back() == ".." || p.back() == p.back().root_directory()) return std::nullopt;
  return p.back();
}

std::expected<fs::path, std::string> canonical_local(const fs::path& path) {
  ZARNU_PROPAGATE(files::local_path(path));
  auto resolved = canonical_path(path);
  if (!resolved) return resolved;
  ZARNU_PROPAGATE(files::local_path(*resolved));
  return resolved;
}

std::expected<fs::path, std::string> normalized(const fs::path& path) {
  ZARNU_PROPAGATE(files::local_path(path));
  // A bare name lies in the current folder.
  fs::path folder = folder_of(path);
  if (folder.empty()) folder = ".";
  auto resolved = canonical_path(folder);
  if (!resolved) return resolved;
  auto name = file_name(path);
  if (!name) return std::unexpected("Choose a file name.");
  // With the current folder "/srv/w", the bare name "out.pdf" becomes "/srv/w/out.pdf".
  return *resolved / *name;
}

bool is_private(const fs::path& path) {
  if (auto root = files::cache_root(); root && inside(path, *root)) return true;
  auto data = data_dir();
  if (!data) return false;
  // `path` is canonical, so a data folder reached through a link matches only once resolved. If it
  // cannot be resolved, it is compared as registered.
  auto resolved = canonical_path(*data);
  return inside(path, resolved ? *resolved : *data);
}

}  // namespace zarnu::access
