/*
 * Joins the updater to the interface's two update commands and turns its failures into sentences.
 * An installation runs in one line: check again, find the running program, download, replace,
 * restart. UPDATE, guarded by its mutex, holds the progress record and also serves as the lock
 * against a second installation.
 */
#include "updates/commands.hpp"

#include <cstdio>

#include "updates/address.hpp"
#include "updates/client.hpp"
#include "updates/install.hpp"

namespace zarnu::commands {

std::expected<UpdateOut, std::string> check_update(const Build& build) {
  auto updater = updates::client(build);
  if (!updater) return std::unexpected(std::move(updater.error()));
  auto release = updater->check();
  if (!release) return std::unexpected(update_error(release.error(), build.updates.main_host));
  if (!*release) return UpdateOut{};
  return UpdateOut{true, (*release)->version, (*release)->notes};
}

namespace {

void reset_progress() {
  std::lock_guard lock(UPDATE.mutex);
  UPDATE.progress = UpdateProgress{};
}

// Every return is a failure, because a restart that works does not come back. The release is
// checked afresh here, so no earlier check_update call is needed.
std::expected<void, std::string> install(const Build& build, updates::Restart& restart) {
  const std::string& host = build.updates.main_host;
  auto updater = updates::client(build);
  if (!updater) return std::unexpected(std::move(updater.error()));
  auto release = updater->check();
  if (!release) return std::unexpected(update_error(release.error(), host));
  if (!*release) return std::unexpected(up_to_date);
  if (!updates::allowed(*(*release)->url, updater->http().hosts())) return std::unexpected(not_approved);

  // The program to replace is found before anything is downloaded.
  auto program = updates::running_program();
  if (!program) return std::unexpected(install_error({UpdateFailure::other, program.error()}, host));
  auto package = updater->download(
      **release,
      [](std::uint64_t bytes, std::optional<std::uint64_t> length) {
        std::lock_guard lock(UPDATE.mutex);
        // Blocks add up while the total is overwritten: blocks of 16,000 and 4,000 with an
        // announced length of 20,000 end at 20,000 of 20,000. Without an announced length the
        // total stays 0.
        UPDATE.progress.done += bytes;
        if (length) UPDATE.progress.total = *length;
      },
      [] {
        std::lock_guard lock(UPDATE.mutex);
        UPDATE.progress.installing = true;
      });
  if (!package) return std::unexpected(install_error(package.error(), host));
  auto put = updates::replace_program(package->fd(), *program);
  package = std::unexpected(UpdateError{});  // the working file goes before the restart
  // Looked at only after the working file is gone, so a failed replacement leaves none behind
  // either.
  if (!put) return std::unexpected(install_error(put.error(), host));
  std::string why = restart.restart(*program);
  // The new program is in place but did not start: the user starts it.
  std::fprintf(stderr, "could not restart after the update: %s\n", why.c_str());
  return std::unexpected(install_error({UpdateFailure::other, why}, host));
}

}  // namespace

std::expected<void, std::string> install_update(const Build& build, updates::Restart& restart) {
  {
    // The inner scope frees the mutex before the installation starts, since the download callbacks
    // and reset_progress lock it again.
    std::lock_guard lock(UPDATE.mutex);
    // Leaves without a reset, because the record belongs to the installation already under way.
    if (UPDATE.progress.running) return std::unexpected(already_installing);
    UPDATE.progress = UpdateProgress{true, false, 0, 0};
  }
  auto result = install(build, restart);
  // Clears the running mark whatever the result, so the user can try again.
  reset_progress();
  return result;
}

}  // namespace zarnu::commands
