#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>

#include "main/config.hpp"
#include "main/router.hpp"

namespace zarnu::main {

struct WindowOptions {
  // Folder of the web view's own storage (local storage, caches).
  std::filesystem::path storage;
  // Lets a WebDriver session drive the window; given only by the test switch on the command line.
  bool automation = false;
};

// True when `uri` is on the origin the interface is served from, whatever its path, query or port; in a
// development build the development server's origin (http on this computer) is admitted too.
bool on_asset_origin(const char* uri, bool development = false);

// True when `uri` is the interface's entry page (`entry_path`, such as "/index.html", or the bare origin) on
// that origin: the only page the window may navigate to; every other path serves assets only.
bool is_entry_page(const char* uri, const std::string& entry_path, bool development = false);

// Shown in place of the interface when its web process keeps ending.
inline constexpr const char* crash_sentence =
    "Zarnu's window stopped working several times in a row. Close Zarnu and start it again.";

// Creates the main window and its web view from the configuration's first window entry, serving the carried
// interface and carrying interface calls to `router`. The window belongs to `app`.
std::expected<GtkWindow*, std::string> open_main_window(GtkApplication* app, const Config& config, Router& router,
                                                        const WindowOptions& options);

}  // namespace zarnu::main
