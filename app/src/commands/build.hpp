#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarnu::commands {

// The update service as this build knows it: both hosts, the configured key and the built-in
// development key.
struct UpdateService {
  std::string main_host;
  std::string download_host;
  // The configured key text (base64 of a minisign public key file); absent in a store copy.
  std::optional<std::string> pubkey;
  // A configured key equal to this one (trimmed) marks a development build, which never updates itself.
  std::string development_pubkey;
  // Test-only, set by the command runner's options and never by the window: a PEM file of trust anchors
  // used instead of the system's, and "host:443:127.0.0.1:port" connection mappings.
  std::string trust_file;
  std::vector<std::string> connect_to;
};

// What the command bodies know of this build. Start-up fills it from the build's configuration, so
// the commands never reach up into the window shell for it.
struct Build {
  std::string version;
  // No update key: this copy is kept up to date through an application store.
  bool store_managed = false;
  UpdateService updates;
};

}  // namespace zarnu::commands
