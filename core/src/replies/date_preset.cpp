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
    out.push_back({std::string(p.id), std::string(p.pattern), std::string(p.note), std::string(p.sample),
                   i < examples.size() ? examples[i] : std::string(), !dates::text_sorts_right(p.pattern)});
  }
  return out;
}

std::string preset_list_json(std::span<const DatePresetOut> list) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  for (const DatePresetOut& entry : list) {
    w.begin_object();
    w.member("id", entry.id);
    w.member("pattern", entry.pattern);
    w.member("note", entry.note);
    w.member("sample", entry.sample);
    w.member("example", entry.example);
    w.member("sorts_as_text", entry.sorts_as_text);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace zarnu::replies
