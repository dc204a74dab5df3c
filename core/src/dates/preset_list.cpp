/*
 * Copies the preset table into owned strings, in table order, for output, joining each preset with
 * the caller's example at the same index.
 */
#include "dates/preset_list.hpp"

#include "dates/pattern.hpp"
#include "dates/presets.hpp"

namespace zarnu::dates {

std::vector<DatePresetOut> preset_list(std::span<const std::string> examples) {
  std::vector<DatePresetOut> out;
  out.reserve(PRESETS.size());
  for (std::size_t i = 0; i < PRESETS.size(); ++i) {
    const Preset& p = PRESETS[i];
    // The note goes before the sample here, the reverse of Preset. Missing examples become empty
    // texts and extra ones are ignored.
    out.push_back({std::string(p.id), std::string(p.pattern), std::string(p.note), std::string(p.sample),
                   i < examples.size() ? examples[i] : std::string(), !text_sorts_right(p.pattern)});
  }
  return out;
}

}  // namespace zarnu::dates
