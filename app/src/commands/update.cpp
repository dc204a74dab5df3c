/*
 * Turns update replies into JSON objects and update failures into sentences for the user, and
 * defines the progress record they share. Both sentence functions switch on the same failure
 * kinds, yet each words only some of them and leaves the rest to its default. Neither passes on
 * the error's detail.
 */
#include "commands/update.hpp"

namespace zarnu::commands {

UpdateRecord UPDATE;

void write(json::Writer& w, const UpdateOut& out) {
  w.begin_object().member("available", out.available).member("version", out.version).member("notes", out.notes);
  w.end_object();
}

void write(json::Writer& w, const UpdateProgress& p) {
  w.begin_object().member("running", p.running).member("installing", p.installing).member("done", p.done);
  w.member("total", p.total).end_object();
}

std::string update_error(const UpdateError& error, std::string_view host) {
  // Before C++26, operator+ does not join a string_view to a string, hence the copy.
  std::string h(host);
  switch (error.kind) {
    case UpdateFailure::unreadable:
      return "The update information at " + h +
             " could not be read, so nothing was installed. Try again later, or download the new version from " + h +
             ".";
    case UpdateFailure::not_published:
      return "No update information has been published yet, so there is nothing to install. This copy keeps working "
             "as it is.";
    // Takes unreachable, and also transfer, signature, permission and other.
    default:
      return "Zarnu could not reach the update page. Check your connection, or download the new version from " + h +
             ".";
  }
}

std::string install_error(const UpdateError& error, std::string_view host) {
  std::string h(host);
  switch (error.kind) {
    case UpdateFailure::transfer:
      return "The download did not finish, so nothing was installed. Check your connection and try again, or "
             "download the new version from " +
             h + ".";
    case UpdateFailure::signature:
      return "The download did not match its signature, so nothing was installed. Please try again, or download the "
             "new version from " +
             h + ".";
    case UpdateFailure::permission:
      return "Zarnu needed permission to replace the app and did not receive it. Try again and approve the prompt, or "
             "download the new version from " +
             h + ".";
    // Takes unreadable, not_published, unreachable and other; a kind added later lands here too
    // until it gets its own case.
    default:
      return "That update could not be installed. Download the new version from " + h + " instead.";
  }
}

UpdateProgress install_progress() {
  // The return value is copied before the lock is released, so done and total belong to the same
  // moment when writers hold this mutex too.
  std::lock_guard lock(UPDATE.mutex);
  return UPDATE.progress;
}

}  // namespace zarnu::commands
