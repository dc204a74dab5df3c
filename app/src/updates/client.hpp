#pragma once

// The configured updater: the manifest endpoint, the public key and the HTTP client. Failures come
// back by kind; the commands word them.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "commands/build.hpp"
#include "commands/update.hpp"
#include "files/fd.hpp"
#include "updates/http.hpp"
#include "updates/manifest.hpp"

namespace zarnu::updates {

// The manifest's body is never longer than this.
inline constexpr std::size_t max_manifest_bytes = 1 << 20;

// A downloaded package in a private working file, open for reading, removed when it goes.
class Package {
 public:
  Package(files::Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Package(Package&&) = default;
  ~Package();
  int fd() const { return fd_.get(); }

 private:
  files::Fd fd_;
  std::filesystem::path path_;
};

class Updater {
 public:
  Updater(std::string endpoint, std::string pubkey, std::string running, Http http)
      : endpoint_(std::move(endpoint)),
        pubkey_(std::move(pubkey)),
        running_(std::move(running)),
        http_(std::move(http)) {}

  // A release newer than the running version, or nothing.
  std::expected<std::optional<Release>, commands::UpdateError> check() const;

  // Downloads the release's package into a private working file, `on_block` told of each block with
  // the announced length, `on_complete` once the body is in; then verifies its signature.
  std::expected<Package, commands::UpdateError> download(
      const Release& release, const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_block,
      const std::function<void()>& on_complete) const;

  const std::string& endpoint() const { return endpoint_; }
  const Http& http() const { return http_; }

 private:
  std::string endpoint_;
  std::string pubkey_;
  std::string running_;
  Http http_;
};

// The updater of this build, or the sentence why there is none (a store copy, a development build).
std::expected<Updater, std::string> client(const commands::Build& build);

}  // namespace zarnu::updates
