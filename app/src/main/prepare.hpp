#pragma once

// The steps of start-up that need no window, in the order the window runs them; the command runner runs the
// same steps.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/state.hpp"
#include "files/env.hpp"
#include "files/work_dir.hpp"

namespace zarnu::main {

// True when `folder` does not exist, cannot be listed or holds no entry.
bool is_first_launch(const std::filesystem::path& folder);

// The run's environment: the data folder, the working folder, the memory budget (ZARNU_MEM, else the engine's
// own limit) and the encryption of working copies (the user's setting or the organisation's policy).
Env run_env(const std::optional<std::filesystem::path>& data, files::WorkFolder* work);

struct PrepareFailure {
  std::string text;
  // The master key could not be read or made: the window explains it before stopping.
  bool master_key = false;
};

// With a data folder: notes the first launch by the folder's state, creates it owner-only and makes it the data
// directory, then reads or makes the master key and puts back what interrupted exports left. Then, with or
// without one, creates and leases this run's working folder and starts the sweep of earlier runs' abandoned
// sessions on a detached thread.
std::expected<void, PrepareFailure> prepare_run(const std::optional<std::filesystem::path>& data,
                                                commands::AppState& state);

// Starts reading the engine's memory limit (a bare database opened and closed) on a detached thread, so that
// `prepare_run` finds it read instead of waiting for it: called as the process starts, it overlaps the
// toolkit's own start-up.
void read_budget_early();

// Removes what earlier runs left in their abandoned sessions, sparing what the saved workspace would reopen, on
// a detached thread, and writes the amount freed to standard error. The state outlives the run.
void start_sweep(commands::AppState& state);
// Whether that sweep is still running.
bool sweeping();

}  // namespace zarnu::main
