/*
 * Takes a file's size and modification second and compares them with a mark recorded earlier. Both
 * comparisons stat the file anew on each call, so an answer holds only for that moment.
 */
#include "engine/source_mark.hpp"

#include <sys/stat.h>

#include "text/utf8.hpp"

namespace zarnu::engine {

std::optional<SourceMark> source_mark(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The field is unsigned, so a modification time before 1970 is kept as 0.
  return SourceMark{static_cast<std::uint64_t>(info.st_size),
                    info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0};
}

bool source_changed(const std::filesystem::path& path, SourceMark recorded) {
  auto now = source_mark(path);
  // Any difference counts, an older time as well as a newer one.
  return !now || *now != recorded;
}

std::optional<std::string> source_warning(const std::filesystem::path& path, SourceMark recorded) {
  // A path ending in a slash has no file name, so the whole path is shown instead.
  std::string name = text::lossy_utf8(path.has_filename() ? path.filename().native() : path.native());
  auto now = source_mark(path);
  if (!now) return name + " is no longer on disk. This tab still shows the version you opened.";
  if (*now == recorded) return std::nullopt;
  return name + " has changed on disk. This tab still shows the version you opened. Close and reopen it.";
}

}  // namespace zarnu::engine
