#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/router.hpp"

namespace zarnu::main {

// The test switch that lets a WebDriver session drive the window. Off unless given on the command line.
inline constexpr const char* automation_switch = "--automation";

// The per-user data folder, named after the build's identifier.
std::expected<std::filesystem::path, std::string> data_folder(const Config& config);

// Prepares this run, opens the files named among `arguments` (the whole command line) and opens the main
// window; runs once on the main thread when the event loop is ready.
std::expected<void, std::string> start_up(GtkApplication* app, const Config& config, commands::AppState& state,
                                          Router& router, const std::vector<std::string>& arguments, bool automation);

}  // namespace zarnu::main
