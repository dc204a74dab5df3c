#pragma once

// The desktop's file dialogs, through which the user grants the program their files: whatever is picked is
// granted before the pick is answered. Dialogs are shown with no lock held, so other commands go on meanwhile.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "access/options.hpp"
#include "commands/dialogs.hpp"

namespace zarnu::access {

// A file dialog configured from the options: the title, the filters in order, and as its default path the
// starting folder (when the proposed path's folder is a local, existing folder) joined with the proposed name.
// A folder without a name ends in a separator; a name without a usable folder stands alone.
struct FileDialog {
  commands::Dialogs& dialogs;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<commands::FileFilter> filters;
};

FileDialog builder(commands::Dialogs& dialogs, const Options& options);

// Null when cancelled; a list of the picked paths for several files; else the one path (null when none came).
// Files are granted for reading, folders for reading or, with access "write", for writing. Grants made for
// earlier items stay when a later one fails.
std::expected<nlohmann::ordered_json, std::string> pick_open(const Options& options, commands::Dialogs& dialogs);

// Null when cancelled, else the chosen path, now granted for writing (a path in private storage is granted yet
// still refused).
std::expected<nlohmann::ordered_json, std::string> pick_save(const Options& options, commands::Dialogs& dialogs);

// True when the destination may be written: at once when it is granted, else once the user agreed in a message
// box (which grants it). False when the user declined. `copy` names the copy of the original kept beside it.
std::expected<bool, std::string> confirm_overwrite(commands::Dialogs& dialogs, const std::filesystem::path& destination,
                                                   const std::optional<std::filesystem::path>& copy = std::nullopt);

}  // namespace zarnu::access
