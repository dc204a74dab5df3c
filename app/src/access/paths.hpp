#pragma once

// The path forms every grant check works on: canonical paths of existing files and folders, output paths that
// may not exist yet, and whether a path lies in the program's own storage. Each failure is one sentence for the
// user.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zarnu::access {

namespace fs = std::filesystem;

// Orders paths component by component, so a doubled or trailing separator makes no difference.
struct ComponentLess {
  bool operator()(const fs::path& a, const fs::path& b) const;
};

// Whether `path` is `root` or lies inside it, compared component by component.
bool inside(const fs::path& path, const fs::path& root);

// What precedes the last component that names something; empty for a bare name.
fs::path folder_of(const fs::path& path);

// The last component that names something ("a/b/" and "a/b/." name "b"); none for a root or a path ending in "..".
std::optional<fs::path> file_name(const fs::path& path);

// Every link resolved, no "." or ".." left; the system's error text when the path cannot be resolved.
std::expected<fs::path, std::string> canonical_path(const fs::path& path);

// The canonical path of an existing file or folder, tested for being local before and after links are resolved
// (a link on a local disk may lead to a network volume).
std::expected<fs::path, std::string> canonical_local(const fs::path& path);

// An output that may not exist yet: its canonical folder joined with its file name ("Choose a file name." when it
// has none). A bare file name is taken in the current folder.
std::expected<fs::path, std::string> normalized(const fs::path& path);

// Whether a canonical path lies in the private working root or in the data folder.
bool is_private(const fs::path& path);

}  // namespace zarnu::access
