#pragma once

// The desktop's blocking dialogs, as bodies reach them through the application handle. The window answers
// them with native dialogs; the command runner answers them from a script.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zarnu::commands {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialog {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool folder = false;
};

struct SaveDialog {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

struct MessageDialog {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths (exactly one unless several may be chosen); none when the user cancelled.
  virtual std::expected<std::optional<std::vector<std::string>>, std::string> open(const OpenDialog& d) = 0;
  // The chosen path; none when cancelled.
  virtual std::expected<std::optional<std::string>, std::string> save(const SaveDialog& d) = 0;
  // The label of the button pressed; none when the dialog was closed.
  virtual std::expected<std::optional<std::string>, std::string> message(const MessageDialog& d) = 0;
};

}  // namespace zarnu::commands
