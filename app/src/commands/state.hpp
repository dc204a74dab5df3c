#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace zarnu::commands {

// What every command shares about the open tabs. Start-up fills the folders and the first-launch flag before
// the window exists.
struct Workspace {
  std::optional<std::filesystem::path> models_dir;
  std::optional<std::filesystem::path> data_dir;
  bool first_launch = false;
};

// The application state every command receives; lives for the whole run.
struct AppState {
  std::mutex mutex;  // over `tabs`
  Workspace tabs;
};

}  // namespace zarnu::commands
