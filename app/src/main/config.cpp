/*
 * Puts together the settings that are fixed at build time. The build may define the identifier,
 * hosts and keys as macros beforehand; the defaults below apply only where it has not.
 * build_config first settles whether this is a development build, then has content_security_policy
 * write the matching policy.
 */
#include "main/config.hpp"

#include <string_view>
#include <utility>

#ifndef ZARNU_IDENTIFIER
#define ZARNU_IDENTIFIER "app.zarnu.desktop"
#endif
#ifndef ZARNU_UPDATE_HOST
#define ZARNU_UPDATE_HOST "updates.zarnu.app"
#endif
#ifndef ZARNU_DOWNLOAD_HOST
#define ZARNU_DOWNLOAD_HOST "downloads.zarnu.app"
#endif
#ifndef ZARNU_DEV_UPDATE_PUBKEY
#define ZARNU_DEV_UPDATE_PUBKEY ""
#endif

namespace zarnu::main {

// A development build also allows inline scripts and connections to the development server. It
// leaves out font-src and frame-src, for which browsers then fall back to default-src, and
// form-action, which has no such fallback.
std::string content_security_policy(bool development) {
  // The command channel is the script message handler; fetches may reach only our own scheme.
  std::string channel = std::string("ipc: ") + asset_scheme + "://" + asset_host;
  std::vector<std::pair<std::string, std::string>> directives;
  directives.emplace_back("default-src", "'self'");
  directives.emplace_back("script-src", development ? "'self' 'unsafe-inline'" : "'self'");
  directives.emplace_back("style-src", "'self' 'unsafe-inline'");
  directives.emplace_back("img-src", "'self' data: blob:");
  if (!development) directives.emplace_back("font-src", "'self' data:");
  directives.emplace_back(
      "connect-src",
      development ? channel + " http://" + std::string(dev_server) + " ws://" + std::string(dev_server) : channel);
  directives.emplace_back("object-src", "'none'");
  if (!development) directives.emplace_back("frame-src", "'none'");
  directives.emplace_back("base-uri", "'none'");
  if (!development) directives.emplace_back("form-action", "'none'");
  std::string out;
  for (const auto& [name, value] : directives) {
    // Puts the separator between directives only, as in "default-src 'self'; script-src 'self'".
    if (!out.empty()) out += "; ";
    out += name + " " + value;
  }
  return out;
}

Config build_config() {
  Config c;
  c.product_name = "Zarnu";
  c.version = "2.0.1";
  c.identifier = ZARNU_IDENTIFIER;
  c.package_name = "zarnu-app";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.png", "icons/icon.ico", "icons/icon.icns"};
  c.windows.push_back(WindowEntry{"main", "index.html", "Zarnu", 1280.0, 800.0});
#ifdef ZARNU_DEVELOPMENT
  c.development = true;
#endif
  // Needs c.development to be final, so it must stay below the conditional block.
  c.content_security_policy = content_security_policy(c.development);
  c.updater.endpoints = {std::string("https://") + ZARNU_UPDATE_HOST + "/updates/{{target}}-{{arch}}.json"};
  c.updater.main_host = ZARNU_UPDATE_HOST;
  c.updater.download_host = ZARNU_DOWNLOAD_HOST;
  c.updater.development_pubkey = ZARNU_DEV_UPDATE_PUBKEY;
#ifdef ZARNU_UPDATE_PUBKEY
  // Without the macro the key stays absent, which is different from an empty key.
  c.updater.pubkey = ZARNU_UPDATE_PUBKEY;
#endif
  c.updater.windows_install_mode = "passive";
  return c;
}

}  // namespace zarnu::main
