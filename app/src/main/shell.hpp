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

// Creates the main window and its web view from the configuration's first window entry, serving the carried
// interface and carrying interface calls to `router`. The window belongs to `app`.
std::expected<GtkWindow*, std::string> open_main_window(GtkApplication* app, const Config& config, Router& router,
                                                        const WindowOptions& options);

}  // namespace zarnu::main
