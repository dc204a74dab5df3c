#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarnu::settings {

std::string dmy();
std::string iso();

// The user's preferences, in the order of their JSON keys.
struct Settings {
  bool warn_before_export = true;
  bool hold_back_flagged = true;
  std::string date_format = iso();
  std::string date_reading = dmy();
  bool confirm_before_deleting = true;
  bool reopen_last_files = true;
  std::vector<std::string> toolbar_hidden;
  bool encrypt_working_copies = false;

  bool operator==(const Settings&) const = default;
};

// settings.json in the data directory; nothing without one.
std::optional<std::filesystem::path> path();

// The run's settings: read once, the defaults when there is no readable file.
Settings current();

// Saves the settings sealed and makes them the run's settings.
std::expected<Settings, std::string> save(const Settings& settings);

// Reading and writing of the record: the file's text (exactly one value) and a command's argument.
std::expected<Settings, std::string> from_text(std::string_view text);
std::expected<Settings, std::string> from_argument(const nlohmann::json& value);
std::string pretty(const Settings& settings);
std::string compact(const Settings& settings);

// What a settings file gave: its record; the defaults when it is missing; when it is there
// but cannot be read, the defaults with encrypted working copies and the sentence telling the
// user so (also said on standard error).
struct Loaded {
  Settings settings;
  std::optional<std::string> notice;
};
Loaded read_file(const std::filesystem::path& file);

// The record alone of read_file.
Settings load(const std::filesystem::path& file);

// The sentence for the window when the run's settings file could not be read (loads it first).
std::optional<std::string> notice();

}  // namespace zarnu::settings
