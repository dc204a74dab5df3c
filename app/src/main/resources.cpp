/*
 * Locates the installed program's data from the binary itself: Linux's /proc link gives its real
 * path, the folders are derived from that, and a failed step yields nullopt.
 */
#include "main/resources.hpp"

#include <system_error>

namespace zarnu::main {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path path = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::optional<fs::path> resources_folder(const fs::path& executable) {
  std::error_code ec;
  fs::path real = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  // An executable at /opt/x/bin/app gives /opt/x/share/zarnu.
  fs::path folder = real.parent_path().parent_path() / "share" / "zarnu";
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::optional<fs::path> models_folder(const fs::path& executable) {
  auto resources = resources_folder(executable);
  if (!resources) return std::nullopt;
  return *resources / "models";
}

}  // namespace zarnu::main
