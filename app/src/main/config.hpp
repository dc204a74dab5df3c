#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarnu::main {

// The one window the program opens; start-up creates it from this entry itself.
struct WindowEntry {
  std::string label;
  std::string page;
  std::string title;
  double width = 0;
  double height = 0;
};

// Settings handed to the updater.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // The update service's hosts: the main host serves the manifest, the download host the packages.
  std::string main_host;
  std::string download_host;
  // The built-in development key: a configured key equal to it marks a development build.
  std::string development_pubkey;
  // Absent in a copy that updates through an application store.
  std::optional<std::string> pubkey;
  std::string windows_install_mode;
};

// The application configuration fixed when the program is built.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::vector<std::string> icons;
  std::vector<WindowEntry> windows;
  bool development = false;
  std::string content_security_policy;
  UpdaterSettings updater;
};

// Where the interface is served from: scheme and host of every page the window may show.
inline constexpr const char* asset_scheme = "zarnu";
inline constexpr const char* asset_host = "app";
// Where a development build loads the interface from instead: the interface's development server.
inline constexpr const char* dev_server = "localhost:5173";

// The content-security policy of the interface's pages.
std::string content_security_policy(bool development);

// The configuration of this build.
Config build_config();

}  // namespace zarnu::main
