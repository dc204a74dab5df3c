#pragma once

// The desktop's dialogs in the window: GTK's native file chooser and a message box, shown on the main thread
// while the asking worker waits. A worker never asks holding the tabs mutex, and the main thread never takes
// it while a dialog is up, so neither waits on the other.

#include <string>

#include <gtk/gtk.h>

#include "commands/dialogs.hpp"

namespace zarnu::main {

// A glob that matches the extension in any case, as other systems' pickers do: "csv" gives "*.[cC][sS][vV]".
std::string any_case_pattern(const std::string& extension);

class GtkDialogs final : public commands::Dialogs {
 public:
  // Dialogs are transient for the application's active window.
  explicit GtkDialogs(GtkApplication* app) : app_(app) {}

  std::expected<std::optional<std::vector<std::string>>, std::string> open(const commands::OpenDialog& d) override;
  std::expected<std::optional<std::string>, std::string> save(const commands::SaveDialog& d) override;
  std::expected<std::optional<std::string>, std::string> message(const commands::MessageDialog& d) override;

 private:
  GtkApplication* app_;
};

}  // namespace zarnu::main
