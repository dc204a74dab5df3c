// The working files in the private working folder: what this run's session folder holds, clearing what ended
// runs left, and the start-up sweep that spares what the saved workspace will reopen.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "commands/bodies.hpp"
#include "engine/database.hpp"
#include "engine/memory_text.hpp"
#include "workspace/workspace.hpp"

namespace zarnu::commands {

namespace fs = std::filesystem;

namespace {

std::uint64_t sweep_keeping(const Env& env, const std::vector<fs::path>& keep) {
  auto folder = env.session();
  if (!folder) return 0;
  return workspace::sweep(env, *folder, keep, std::chrono::nanoseconds(0));
}

}  // namespace

std::uint64_t sweep_work_dir(AppState& st) {
  std::vector<fs::path> keep;
  {
    std::lock_guard lock(st.mutex);
    if (auto saved = workspace::read(workspace_file(st.tabs))) keep = workspace::live(st.tabs.env, *saved);
  }
  return sweep_keeping(st.tabs.env, keep);
}

Result<std::string> wipe_work_files(AppState& st) {
  std::vector<fs::path> keep;
  {
    std::lock_guard lock(st.mutex);
    for (const auto& tab : st.tabs.tabs) {
      if (tab.db_path) keep.push_back(*tab.db_path);
      if (tab.source) keep.push_back(*tab.source);
    }
    // The cached snapshots go with the rest, but a pair a running request still reads stays until it is done.
    st.tabs.drop_join_cache();
    for (const auto& handle : st.tabs.join_pairs)
      if (auto pair = handle.lock()) keep.insert(keep.end(), {pair->a, pair->b});
  }
  const std::uint64_t freed = sweep_keeping(st.tabs.env, keep);
  if (freed == 0) return std::string("There was nothing left to clear.");
  return "Cleared " + engine::human_bytes(freed) + " of working copies. The files you have open are untouched.";
}

Result<replies::WorkFilesOut> work_files_info(AppState& st) {
  replies::WorkFilesOut out;
  {
    std::lock_guard lock(st.mutex);
    out.open_files = st.tabs.tabs.size();
  }
  std::uint64_t bytes = 0;
  if (auto folder = st.tabs.env.session()) {
    out.dir = folder->string();
    if (DIR* d = ::opendir(folder->c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() < 5 || !name.starts_with("zarnu")) continue;
        struct stat st {};
        // The entry itself: a link is never followed.
        if (::lstat((*folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++out.files;
        bytes += static_cast<std::uint64_t>(st.st_size);
      }
      ::closedir(d);
    }
  }
  out.size = engine::human_bytes(bytes);
  return out;
}

}  // namespace zarnu::commands
