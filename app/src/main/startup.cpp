#include "main/startup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "main/shell.hpp"

namespace zarnu::main {

namespace fs = std::filesystem;

bool is_first_launch(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return ec || it == fs::directory_iterator();
}

std::expected<fs::path, std::string> data_folder(const Config& config) {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return std::unexpected("the per-user data folder cannot be found");
  return fs::path(base) / config.identifier;
}

std::expected<void, std::string> start_up(GtkApplication* app, const Config& config, commands::AppState& state,
                                          Router& router, bool automation) {
  auto data = data_folder(config);
  if (!data) return std::unexpected(data.error());
  bool first = is_first_launch(*data);
  {
    std::lock_guard lock(state.mutex);
    state.tabs.data_dir = *data;
    state.tabs.first_launch = first;
  }
  // Owner-only, like everything else the program keeps there.
  std::error_code ec;
  fs::create_directories(*data, ec);
  if (ec) return std::unexpected("the data folder " + data->string() + " cannot be created: " + ec.message());
  ::chmod(data->c_str(), 0700);

  auto window = open_main_window(app, config, router, WindowOptions{*data / "webview", automation});
  if (!window) return std::unexpected(window.error());
  gtk_window_present(*window);
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(*window)));
  return {};
}

}  // namespace zarnu::main
