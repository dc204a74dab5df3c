/*
 * Asks the service for a newer release and fetches its package as a verified file. client builds
 * an Updater from the build's settings, check reads the manifest into memory, and download takes
 * the release that check returned. Both requests go through the same Http object, which applies
 * the address rules to every hop. Updater keeps no state between calls, so whatever a download
 * leaves behind belongs to the returned Package.
 */
#include "updates/client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/os_error.hpp"
#include "files/random_name.hpp"
#include "files/work_dir.hpp"
#include "files/write_all.hpp"
#include "text/space.hpp"
#include "updates/minisign.hpp"

namespace zarnu::updates {

namespace {

using commands::UpdateError;
using commands::UpdateFailure;

}  // namespace

Package::~Package() {
  // The descriptor is given up before the file is removed. The path test skips the removal for an
  // object whose path a move has left empty.
  fd_.reset();
  if (!path_.empty()) files::remove_owned(path_);
}

std::expected<std::optional<Release>, UpdateError> Updater::check() const {
  std::string body;
  bool too_long = false;
  auto status = http_.get(endpoint_, [&](std::string_view block, std::optional<std::uint64_t>) {
    // The test comes before the append, so the body never passes the limit of 1,048,576 bytes:
    // 1,048,000 held plus a block of 1,000 is refused, while exactly 1,048,576 is accepted.
    if (body.size() + block.size() > max_manifest_bytes) {
      too_long = true;
      return false;
    }
    body.append(block);
    return true;
  });
  if (!status) {
    // Stopping the sink also makes the request fail, so this flag is tested first; otherwise an
    // overlong manifest would be reported as an unreachable service.
    if (too_long) return std::unexpected(UpdateError{UpdateFailure::unreadable, "the manifest is too long"});
    return std::unexpected(UpdateError{UpdateFailure::unreachable, status.error().text});
  }
  // 204 means there is no release to offer. It must be handled before the range test, which would
  // let it through to the parser with an empty body.
  if (*status == 204) return std::nullopt;
  if (*status < 200 || *status > 299)
    return std::unexpected(UpdateError{UpdateFailure::not_published, "status " + std::to_string(*status)});
  auto release = read_manifest(body, platform_key());
  if (!release) return std::unexpected(UpdateError{UpdateFailure::unreadable, release.error()});
  auto running = parse_version(running_);
  if (!running) return std::unexpected(UpdateError{UpdateFailure::other, "the running version is not semantic"});
  // An equal version counts as nothing new: 1.4.0 offered to a running 1.4.0 returns nothing.
  // Because this comes before the package test, a manifest without a package for this platform is
  // an error only when its version is newer. A release that is returned has both url and
  // signature, which download dereferences untested.
  if (compare(release->parsed, *running) != std::strong_ordering::greater) return std::nullopt;
  if (!release->url || !release->signature)
    return std::unexpected(UpdateError{UpdateFailure::unreadable, "no package for " + platform_key()});
  return std::move(*release);
}

std::expected<Package, UpdateError> Updater::download(
    const Release& release, const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_block,
    const std::function<void()>& on_complete) const {
  // A private working file of this run: registered first, so a later start sweeps what a crash leaves.
  auto session = files::work_dir();
  if (!session) return std::unexpected(UpdateError{UpdateFailure::other, session.error()});
  auto path = *session / ("update-" + files::random_alnum(16) + ".part");
  if (auto r = files::register_file(path); !r) return std::unexpected(UpdateError{UpdateFailure::other, r.error()});
  // Opened for reading as well, since the signature check uses this same descriptor. O_EXCL and
  // O_NOFOLLOW make the open fail if anything, even a link, already has the name.
  files::Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(UpdateError{UpdateFailure::other, files::os_error()});
  // From here the package owns the file, so each early return below also removes it.
  Package package(std::move(fd), path);

  std::string write_failure;
  auto status = http_.get(*release.url, [&](std::string_view block, std::optional<std::uint64_t> length) {
    if (auto w = files::write_all(package.fd(), block); !w) {
      write_failure = w.error();
      return false;
    }
    // Reported after the write, so progress counts only bytes that were stored.
    on_block(block.size(), length);
    return true;
  });
  if (!write_failure.empty()) return std::unexpected(UpdateError{UpdateFailure::transfer, write_failure});
  if (!status) return std::unexpected(UpdateError{UpdateFailure::transfer, status.error().text});
  if (*status < 200 || *status > 299)
    return std::unexpected(UpdateError{UpdateFailure::transfer, "status " + std::to_string(*status)});
  // Signals the end of the transfer, not success: the signature can still be rejected.
  on_complete();
  if (auto ok = verify_package(pubkey_, *release.signature, package.fd(), release.version); !ok)
    return std::unexpected(UpdateError{UpdateFailure::signature, ok.error()});
  return package;
}

std::expected<Updater, std::string> client(const commands::Build& build) {
  const auto& service = build.updates;
  if (!service.pubkey) return std::unexpected(commands::store_sentence);
  // Only the built-in key is trimmed: a configured key that differs by a byte is not this build's.
  if (*service.pubkey == text::trim_ascii_space(service.development_pubkey))
    return std::unexpected(commands::development_sentence);
  std::string endpoint = "https://" + service.main_host + "/updates/" + platform_key() + ".json";
  auto parts = url_parts(endpoint);
  // Parsing the address back catches a host setting that holds more than a host: "example.org/x"
  // would parse as host "example.org" and be refused.
  if (!parts || parts->host != service.main_host) return std::unexpected("Invalid update endpoint");
  Http http(Hosts{service.main_host, service.download_host}, Route{service.trust_file, service.connect_to});
  return Updater(std::move(endpoint), *service.pubkey, build.version, std::move(http));
}

}  // namespace zarnu::updates
