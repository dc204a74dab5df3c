#pragma once

// The personal-data scan with the number of the tab it scanned, for a caller that takes the tabs mutex again
// afterwards and must keep to that tab (it finds none when the tab was closed meanwhile).

#include <cstdint>

#include "commands/bodies.hpp"

namespace zarnu::commands {

struct TabScan {
  std::uint64_t tab = 0;
  replies::RedactPlan plan;
};

Result<TabScan> scan_tab_pii(AppState& st);

}  // namespace zarnu::commands
