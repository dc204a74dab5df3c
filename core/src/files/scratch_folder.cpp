/*
 * Makes a numbered folder in the session folder and ties its removal to a move-only value. The
 * name is registered before the folder is made, so a crash between the two cannot leave an
 * unrecorded folder.
 */
#include "files/scratch_folder.hpp"

#include <atomic>
#include <cstdint>
#include <utility>

#include "files/work_dir.hpp"

namespace zarnu::files {

std::expected<ScratchFolder, std::string> ScratchFolder::make(const Env& env, std::string_view stem) {
  auto session = env.session();
  if (!session) return std::unexpected(session.error());
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path folder =
      *session / ("zarnu-" + std::string(stem) + "-" + std::to_string(counter++) + ".scratch");
  if (auto ok = env.register_file(folder); !ok) return std::unexpected(ok.error());
  if (auto ok = private_dir(folder); !ok) return std::unexpected(ok.error());
  return ScratchFolder(env, std::move(folder));
}

// The emptied path tells the moved-from value's destructor to remove nothing.
ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : env_(other.env_), path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) env_.remove_owned(path_);
}

}  // namespace zarnu::files
