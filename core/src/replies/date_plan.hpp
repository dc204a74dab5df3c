#pragma once

// The reply of `date_plan`: how a column's slashed dates read, what a date step in the asked pattern would do to
// it, and its first readable cell written in that pattern and in every preset.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replies/date_preset.hpp"
#include "replies/records.hpp"

namespace zarnu::replies {

struct DatePlanOut {
  std::string col;  // the underlying name
  std::string reading, reading_word;
  bool must_choose = false, chosen = false;
  std::uint64_t day_first = 0, month_first = 0, ambiguous = 0, filled = 0, unreadable = 0, changes = 0;
  std::string says, unreadable_says, from, example, pattern;
  bool sorts_as_text = false;
  std::optional<std::string> error;  // why the pattern cannot be used
  std::vector<DatePresetOut> presets;
  static constexpr auto fields = std::make_tuple(
      field("col", &DatePlanOut::col), field("reading", &DatePlanOut::reading),
      field("reading_word", &DatePlanOut::reading_word), field("must_choose", &DatePlanOut::must_choose),
      field("chosen", &DatePlanOut::chosen), field("day_first", &DatePlanOut::day_first),
      field("month_first", &DatePlanOut::month_first), field("ambiguous", &DatePlanOut::ambiguous),
      field("filled", &DatePlanOut::filled), field("unreadable", &DatePlanOut::unreadable),
      field("changes", &DatePlanOut::changes), field("says", &DatePlanOut::says),
      field("unreadable_says", &DatePlanOut::unreadable_says), field("from", &DatePlanOut::from),
      field("example", &DatePlanOut::example), field("pattern", &DatePlanOut::pattern),
      field("sorts_as_text", &DatePlanOut::sorts_as_text), field("error", &DatePlanOut::error),
      field("presets", &DatePlanOut::presets));
};

}  // namespace zarnu::replies
