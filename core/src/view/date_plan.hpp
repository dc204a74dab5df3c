#pragma once

// What a date step would do to a column, worked out before it is recorded: how the column's slashed dates read
// (day first or month first) and whether the user must choose, how many cells are filled and how many no
// candidate pattern reads, how many cells the step would change, and the first readable cell written in each
// preset and in the asked pattern. Counts cover the rows the view shows.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dates/presets.hpp"
#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/view.hpp"

namespace zarnu::view {

struct DatePlan {
  std::string reading;                                          // "dmy" or "mdy": the reading the other fields use
  bool must_choose = false;                                     // what the column shows leaves the reading to the user
  bool chosen = false;                                          // the caller's reading was used
  std::uint64_t day_first = 0, month_first = 0, ambiguous = 0;  // slashed dates that read only / both ways
  std::uint64_t filled = 0;                                     // neither NULL nor empty
  std::uint64_t unreadable = 0;                                 // filled, and no candidate of the reading reads it
  std::uint64_t changes = 0;  // cells the step would change; 0 when the pattern is not usable
  std::string says, unreadable_says;
  std::string from;                                         // the first readable cell by row id, as the view shows it
  std::string example;                                      // that cell in the asked pattern
  std::array<std::string, dates::PRESETS.size()> examples;  // that cell in each preset, in preset order
  bool sorts_as_text = false;                               // the asked pattern's texts do not sort in date order
  std::optional<std::string> error;                         // why the asked pattern cannot be used
  bool operator==(const DatePlan&) const = default;
};

// The plan for a date step on a visible column (underlying name) in the pattern, read the given way when the
// reading is "dmy" or "mdy", else the way the column shows. A column the view does not show is refused before
// any query runs (not_found); a database error ends the plan.
std::expected<DatePlan, Failure> date_plan(engine::Connection& con, std::span<const std::string> cols, const state::View& view,
                                           std::string_view column, const std::optional<std::string>& reading,
                                           std::string_view pattern);

}  // namespace zarnu::view
