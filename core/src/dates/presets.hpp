#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::dates {

// A named display format: the date 10 September 2026, 14:30, written in `pattern` is `sample`.
struct Preset {
  std::string_view id;
  std::string_view pattern;
  std::string_view sample;
  std::string_view note;
};

// The display formats offered for a date column, in the order they are listed.
inline constexpr std::array<Preset, 8> PRESETS = {{
    {"iso", "%Y-%m-%d", "2026-09-10", "ISO, sorts correctly"},
    {"day_first", "%d/%m/%Y", "10/09/2026", "day first"},
    {"month_first", "%m/%d/%Y", "09/10/2026", "month first"},
    {"written", "%d %b %Y", "10 Sep 2026", "written month"},
    {"iso_time", "%Y-%m-%d %H:%M", "2026-09-10 14:30", "ISO with time"},
    {"day_first_time", "%d/%m/%Y %H:%M", "10/09/2026 14:30", "day first with time"},
    {"clock12", "%d/%m/%Y %-I:%M %p", "10/09/2026 2:30 PM", "12-hour clock"},
    {"iso_stamp", "%Y-%m-%dT%H:%M:%S", "2026-09-10T14:30:00", "ISO timestamp, sorts correctly"},
}};

std::optional<Preset> preset(std::string_view id);

// The preset with exactly this pattern.
std::optional<Preset> preset_of_pattern(std::string_view pattern);

// How a pattern is named to the user: its preset's sample, else the pattern itself.
std::string format_name(std::string_view pattern);

}  // namespace zarnu::dates
