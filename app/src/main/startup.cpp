#include "main/startup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "outputs/export_journal.hpp"
#include "files/work_dir.hpp"
#include "main/shell.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

namespace zarnu::main {

namespace fs = std::filesystem;

namespace {

// Blocks until the user dismisses it; shown before any window exists.
void show_start_failure(const std::string& error) {
  std::string text =
      "Zarnu cannot read its private key file in its data folder. Your files have not been changed.\n\n" + error;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Zarnu could not start");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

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
  set_data_dir(*data);

  if (auto key = vault::master(); !key) {
    show_start_failure(key.error());
    return std::unexpected(key.error());
  }
  // What an interrupted export left half written is put back; the program starts either way.
  (void)outputs::recover_exports();
  if (auto work = files::work_dir(); !work) return std::unexpected(work.error());

  auto window = open_main_window(app, config, router, WindowOptions{*data / "webview", automation});
  if (!window) return std::unexpected(window.error());
  gtk_window_present(*window);
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(*window)));
  return {};
}

}  // namespace zarnu::main
