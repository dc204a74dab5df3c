#pragma once

// The update commands' reply records, their shared progress record and the sentences of their
// failures. The network side lives in the updates module, which reports failures by kind.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace zarnu::commands {

// The reply of `check_update`.
struct UpdateOut {
  bool available = false;
  std::string version;
  std::string notes;
  bool operator==(const UpdateOut&) const = default;
};

// The reply of `install_progress`: a copy of the progress record.
struct UpdateProgress {
  bool running = false;
  bool installing = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const UpdateProgress&) const = default;
};

void write(json::Writer& w, const UpdateOut& out);
void write(json::Writer& w, const UpdateProgress& progress);

// The process-wide progress of the one install that may run. The mutex is held only to read or change
// the fields, never across a network call.
struct UpdateRecord {
  std::mutex mutex;
  UpdateProgress progress;
};
extern UpdateRecord UPDATE;

// How an update request failed.
enum class UpdateFailure {
  unreadable,     // the manifest was fetched but is not a release description
  not_published,  // no endpoint answered with a release
  unreachable,    // no connection, TLS, time-out, a refused redirect, ...
  transfer,       // the package's transfer broke or was answered outside 200-299
  signature,      // the package does not match its signature
  permission,     // the program's folder may not be written
  other,
};

struct UpdateError {
  UpdateFailure kind = UpdateFailure::other;
  // What the system or the library said, for the log; never shown.
  std::string detail;
};

// The sentence of a failed check, naming the main host.
std::string update_error(const UpdateError& error, std::string_view host);
// The sentence of a failed download or installation, naming the main host.
std::string install_error(const UpdateError& error, std::string_view host);

inline constexpr const char* store_sentence = "This copy of Zarnu updates through the store it was installed from.";
inline constexpr const char* development_sentence = "Automatic updates are unavailable in this development build.";
inline constexpr const char* already_installing = "An update is already being installed.";
inline constexpr const char* up_to_date = "Zarnu is already up to date";
inline constexpr const char* not_approved = "The update download address is not approved.";

// A copy of the progress record.
UpdateProgress install_progress();

}  // namespace zarnu::commands
