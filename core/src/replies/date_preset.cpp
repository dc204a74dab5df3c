/*
 * Pairs the date presets with a column's example texts and writes the resulting list as JSON.
 */
#include "replies/date_preset.hpp"

#include "dates/pattern.hpp"
#include "dates/presets.hpp"
#include "json/writer.hpp"

namespace zarnu::replies {

std::vector<DatePresetOut> preset_list(std::span<const std::string> examples) {
  std::vector<DatePresetOut> out;
  out.reserve(dates::PRESETS.size());
  for (std::size_t i = 0; i < dates::PRESETS.size(); ++i) {
    const dates::Preset& p = dates::PRESETS[i];
    // Examples match presets by index, so a short list leaves the later entries empty. The flag is
    // negated: it is set when the pattern's text does not sort in date order.
    out.push_back({std::string(p.id), std::string(p.pattern), std::string(p.note), std::string(p.sample),
                   i < examples.size() ? examples[i] : std::string(), !dates::text_sorts_right(p.pattern)});
  }
  return out;
}

std::string preset_list_json(std::span<const DatePresetOut> list) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  for (const DatePresetOut& entry : list) write(w, entry);
  w.end_array();
  return w.take();
}

}  // namespace zarnu::replies
