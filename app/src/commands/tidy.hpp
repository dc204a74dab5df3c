#pragma once

// The tidy checklist: clean-ups proposed from one counting pass over a tab's view and one duplicate count, each
// with the request that carries it out. Nothing in the sheet changes while they are gathered.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "files/failure.hpp"
#include "nl/intent.hpp"

namespace zarnu::commands {

// The most columns one check looks at, which bounds the width of both statements.
inline constexpr std::size_t TIDY_COLUMNS = 400;

struct TidyStep {
  std::string say;
  std::uint64_t count = 0;  // values (rows, for duplicates) the step would change
  nl::Intent intent;
  bool operator==(const TidyStep&) const = default;
};

// The proposals for the tab of that number: stray spaces first, then money text and values that are not numbers,
// each in column order, then duplicate rows. Runs as the cancellable operation "tidy".
std::expected<std::vector<TidyStep>, Failure> tidy_steps(AppState& st, std::uint64_t tab);

// The list as compact JSON, each step's keys in the order say, count, intent.
std::string tidy_json(const std::vector<TidyStep>& steps);

}  // namespace zarnu::commands
