/*
 * Takes the program from launch to a focused window. The models folder goes into the shared state,
 * the run is prepared in the data folder, files named on the command line are opened, and only
 * then is the window built. Failing to find the data folder, to prepare or to build the window
 * ends the sequence and returns the reason as text.
 */
#include "main/startup.hpp"

#include "main/os_files.hpp"
#include "main/prepare.hpp"
#include "main/resources.hpp"

#include <mutex>
#include "main/shell.hpp"
#include "text/propagate.hpp"

namespace zarnu::main {

namespace fs = std::filesystem;

namespace {

// Blocks until the user dismisses it; shown before any window exists.
void show_start_failure(const std::string& error) {
  std::string text =
      "Zarnu cannot read its private key file in its data folder. Your files have not been changed.\n\n" + error;
  // Passing the text through "%s" shows a percent sign in the error as it is, instead of reading
  // it as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Zarnu could not start");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

std::expected<fs::path, std::string> data_folder(const Config& config) {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return std::unexpected("the per-user data folder cannot be found");
  return fs::path(base) / config.identifier;
}

std::expected<void, std::string> start_up(GtkApplication* app, const Config& config, commands::AppState& state,
                                          Router& router, const std::vector<std::string>& arguments, bool automation) {
  // A missing executable path or models folder does not stop the start; models_dir then keeps its
  // earlier value.
  if (auto exe = executable_path()) {
    if (auto models = models_folder(*exe)) {
      std::lock_guard lock(state.mutex);
      state.tabs.models_dir = *models;
    }
  }
  auto data = data_folder(config);
  ZARNU_PROPAGATE(data);
  if (auto ready = prepare_run(*data, state); !ready) {
    // Only a failure marked master_key gets the dialog, whose wording is about the key file.
    if (ready.error().master_key) show_start_failure(ready.error().text);
    return std::unexpected(ready.error().text);
  }

  // Opened before the window exists, so the interface's own start-up finds them open.
  for (const auto& path : command_line_files(arguments)) open_from_os(path, state);

  auto window = open_main_window(app, config, router, WindowOptions{*data / "webview", automation});
  ZARNU_PROPAGATE(window);
  gtk_window_present(*window);
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(*window)));
  return {};
}

}  // namespace zarnu::main
