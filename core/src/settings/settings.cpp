/*
 * Turns the preferences into JSON and back and keeps one copy of them for the process. File text
 * and command arguments are read through one field list, and both output layouts share one writer.
 * The first call of current() fills a cache from the file, or from defaults, together with the
 * notice about an unreadable file; save() replaces the cached settings once its write has
 * succeeded. One mutex guards both cached values, which must be touched only while it is held.
 */
#include "settings/settings.hpp"

#include <iostream>
#include <mutex>

#include "json/decode.hpp"
#include "json/writer.hpp"
#include "text/byte_order_mark.hpp"
#include "text/propagate.hpp"
#include "vault/artifact.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/store.hpp"

namespace zarnu::settings {
namespace {

constexpr std::uint64_t CAP = 1048576;

json::Result<Settings> read(const json::Node& node) {
  Settings s;
  // The entries refer to members of s, so s is declared first and returned only after read_record
  // has run. The keys have to stay the same as those in written(), or a saved file would not read
  // back.
  const json::Field fields[] = {
      json::defaulted("warn_before_export", s.warn_before_export),
      json::defaulted("hold_back_flagged", s.hold_back_flagged),
      json::defaulted("date_format", s.date_format),
      json::defaulted("date_reading", s.date_reading),
      json::defaulted("confirm_before_deleting", s.confirm_before_deleting),
      json::defaulted("reopen_last_files", s.reopen_last_files),
      json::defaulted("toolbar_hidden", s.toolbar_hidden),
      json::defaulted("encrypt_working_copies", s.encrypt_working_copies),
  };
  ZARNU_PROPAGATE(json::read_record(node, "struct Settings", fields));
  return s;
}

std::string written(const Settings& s, json::Layout layout) {
  json::Writer w(layout);
  w.begin_object()
      .member("warn_before_export", s.warn_before_export)
      .member("hold_back_flagged", s.hold_back_flagged)
      .member("date_format", s.date_format)
      .member("date_reading", s.date_reading)
      .member("confirm_before_deleting", s.confirm_before_deleting)
      .member("reopen_last_files", s.reopen_last_files)
      .member("toolbar_hidden", s.toolbar_hidden)
      .member("encrypt_working_copies", s.encrypt_working_copies)
      .end_object();
  return w.take();
}

// A static inside a function is built on first use, and that is thread-safe, so the order in which
// source files are initialised does not matter.
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<Settings>& cache() {
  static std::optional<Settings> cached;
  return cached;
}

std::optional<std::string>& load_notice() {
  static std::optional<std::string> notice;
  return notice;
}

}  // namespace

std::string dmy() {
  return "dmy";
}
std::string iso() {
  return "%Y-%m-%d";
}

std::expected<Settings, std::string> from_text(std::string_view text) {
  return json::read_text(text::without_byte_order_mark(text), read);
}

std::expected<Settings, std::string> from_argument(const nlohmann::json& value) {
  return json::read_argument(value, read);
}

std::string pretty(const Settings& settings) {
  return written(settings, json::Layout::pretty);
}
std::string compact(const Settings& settings) {
  return written(settings, json::Layout::compact);
}

std::optional<std::filesystem::path> path() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

Loaded read_file(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and goes on to the
  // read. With ec given, a failed lookup does not throw: it yields a type other than not_found and
  // is also left to the read to judge.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return {};
  std::string why;
  // Success returns from the last branch, so the code below the chain runs only on failure, with
  // why set by the step that failed.
  if (auto text = vault::read_owned_text(file, vault::purpose::SETTINGS, CAP); !text) {
    why = text.error().text;
  } else if (auto settings = from_text(*text); !settings) {
    why = settings.error();
  } else {
    return {*settings, std::nullopt};
  }
  // A damaged file may have held the encryption flag, so its loss must not put row text in the clear.
  Loaded out;
  out.settings.encrypt_working_copies = true;
  out.notice = "The settings file " + file.string() +
               " could not be read, so the default settings are used and working copies are encrypted.";
  std::cerr << "Zarnu: the settings file " << file.string() << " could not be read (" << why
            << "); the default settings are used and working copies are encrypted.\n";
  return out;
}

Settings load(const std::filesystem::path& file) {
  return read_file(file).settings;
}

Settings current() {
  // Held across the file read, so threads that make the first call together cause one read and the
  // others wait for its result.
  std::lock_guard guard(cache_lock());
  if (!cache()) {
    const auto file = path();
    Loaded loaded = file ? read_file(*file) : Loaded{};
    cache() = loaded.settings;
    load_notice() = std::move(loaded.notice);
  }
  return *cache();
}

std::optional<std::string> notice() {
  (void)current();
  // Taken only after current() has returned, because current() locks the same non-recursive mutex;
  // locking first would deadlock.
  std::lock_guard guard(cache_lock());
  return load_notice();
}

std::expected<Settings, std::string> save(const Settings& settings) {
  const auto file = path();
  if (!file) return std::unexpected("there is nowhere to keep settings on this machine");
  std::error_code ec;
  // An existing directory is no error here, so this matters mainly for the first save.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto ok = vault::write(*file, vault::purpose::SETTINGS, vault::as_bytes(pretty(settings))); !ok)
    return std::unexpected(ok.error());
  // Reached only after a successful write, so a failed save leaves the run's settings as they
  // were.
  std::lock_guard guard(cache_lock());
  cache() = settings;
  return settings;
}

}  // namespace zarnu::settings
