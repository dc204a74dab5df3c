#pragma once

// What saving a session and saving the workspace share: the loaded tabs as records, and the source check made
// when a saved tab is reopened. Called with the tabs mutex held where they read the tabs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/bodies.hpp"
#include "session/session.hpp"

namespace zarnu::commands {

struct SavedTab {
  session::Session session;
  const Tab* tab = nullptr;
};

struct SavedTabs {
  std::vector<SavedTab> tabs;
  std::uint64_t active = 0;  // the current tab's place among them; 0 when it is not one of them
  bool any_source = false;   // some open tab has a source, loaded or not
};

// Every tab whose source has finished loading, in tab order; the widths go with the current tab alone.
SavedTabs saved_tabs(OpenTabs& workspace, const std::vector<Width>& widths);

// The saved source as it is now: missing, changed in size, or unchanged.
session::SourceCheck check_source(const session::Source& source);

}  // namespace zarnu::commands
