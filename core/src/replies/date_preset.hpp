#pragma once

#include <span>
#include <string>
#include <vector>

#include "replies/records.hpp"

namespace zarnu::replies {

// One entry of the preset list a date change offers, in the order its JSON members are written.
struct DatePresetOut {
  std::string id;
  std::string pattern;
  std::string note;
  std::string sample;
  // The column's first readable date written in this pattern; empty when none reads.
  std::string example;
  bool sorts_as_text = false;
  static constexpr auto fields = std::make_tuple(
      field("id", &DatePresetOut::id), field("pattern", &DatePresetOut::pattern), field("note", &DatePresetOut::note),
      field("sample", &DatePresetOut::sample), field("example", &DatePresetOut::example),
      field("sorts_as_text", &DatePresetOut::sorts_as_text));
};

// Every preset, in order, each with the example text at its position (empty when missing).
std::vector<DatePresetOut> preset_list(std::span<const std::string> examples);

// The list as the compact JSON array of the date plan's "presets" member.
std::string preset_list_json(std::span<const DatePresetOut> list);

}  // namespace zarnu::replies
