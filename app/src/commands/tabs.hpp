#pragma once

// The small tab functions every command uses, and the timing of the last step. All are called with the tabs
// mutex held, except `step_finished`, which the view and load threads call holding only the slot's handle.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/state.hpp"

namespace zarnu::commands {

// The name shown for a tab: its own name, else its source's file name, else "Untitled".
std::string tab_name(const Tab& tab);

// The last component of a path as text, or none for an empty path, a root or a path ending in "..".
std::optional<std::string> file_name(const std::filesystem::path& path);

// Fails with "This file has no column called '<column>'" unless a header is exactly the column.
std::expected<void, Failure> need(const std::vector<std::string>& headers, std::string_view column);

// A second connection to the tab's working database, for work done with the tabs mutex released or that must be
// interruptible; "Open a file first." without a database.
std::expected<engine::Connection, Failure> shared(const Tab& tab);

// The tab a newly opened file goes into: a fresh tab with the next number, in place of the current tab when that
// has no source (dropping it), else appended; it becomes current. The memory budget is not shared out here.
Tab& take_slot(OpenTabs& workspace);

// Marks the step as started now: its kind word, or "change" for an id past the end of the tree.
void step_started(Tab& tab, std::uint32_t id, Clock::time_point at);
// Marks a started step finished with its elapsed whole milliseconds; no step, or one already finished, stays.
void step_finished(Locked<Last>& last);

}  // namespace zarnu::commands
