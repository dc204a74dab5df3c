#pragma once

// The start of an analysis of one column of the current view: under the tabs mutex, the column the grid shows
// under a name resolved to its underlying one (renames undone), checked among the visible columns, and what the
// analysis needs copied out (analysis.hpp's `gather`).

#include <string>

#include "commands/analysis.hpp"
#include "commands/state.hpp"

namespace zarnu::commands {

struct ColumnGathered {
  std::string column;  // the underlying name
  std::string order;   // the column that gives the view's order: "__pos" of a built view, else "__rid"
  Gathered g;
};

// Takes and releases the tabs mutex. Fails as `gather` does, and with "This file has no column called '{col}'"
// for a column the view does not show.
std::expected<ColumnGathered, Failure> gather_column(const std::string& shown, AppState& st);

}  // namespace zarnu::commands
