// The record of work of the current tab, written to a file the user chose with the tabs mutex held throughout.
#include "commands/work_record.hpp"

#include <algorithm>
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "commands/pii_kinds.hpp"
#include "commands/tabs.hpp"
#include "engine/memory_text.hpp"
#include "outputs/export_output.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::commands {
namespace {

// Pads with spaces to width characters; a longer text is kept whole.
std::string pad(std::string text, std::size_t width) {
  // The width is counted with text::length, not size(), because size() counts bytes and a name
  // with accented letters would then get too few spaces and shift the column after it.
  const std::size_t n = text::length(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// Values begin after 15 characters: "Source file" has 11 and gets four spaces. An empty label
// gives 15 spaces, which puts the UTC time right under the local one.
std::string line(std::string_view label, const std::string& value) {
  return pad(std::string(label), 15) + value + "\n";
}

// A mode word that mode_list() does not know is returned as it stands, so the masked column still
// shows up in the record.
std::string mode_label(const std::string& mode) {
  for (const replies::ModeOut& choice : mode_list())
    if (choice.value == mode) return choice.label;
  return mode;
}

}  // namespace

std::optional<std::filesystem::path> named_source(const Tab& tab) {
  if (tab.workbook_origin) return tab.workbook_origin->first;
  return tab.source;
}

std::string named_file(const Tab& tab) {
  if (tab.workbook_origin && tab.own_name) return *tab.own_name;
  const auto source = named_source(tab);
  // file_name may find no name in the path; the tab's own name is tried next, and the empty string
  // ends the chain.
  return (source ? file_name(*source) : std::nullopt).or_else([&] { return tab.own_name; }).value_or("");
}

// Works from the given record and the mode labels alone: it reads no clock, file or tab, so
// export_audit must have filled in every field beforehand.
std::string record_of_work(const WorkRecord& r) {
  std::string out = "Record of work on " + r.title + "\n";
  out += line("Written", r.written.first + "  (" + r.zone + ")");
  out += line("", r.written.second + "  (UTC)");
  out += "\n";
  out += line("Source file", r.source);
  out += line("Size", engine::human_bytes(r.size));
  out += line("Rows read", std::to_string(r.rows));
  out += line("Computer", r.computer);
  out += line("Signed in as", r.person);
  out += line("Time zone", r.zone);
  out += line("Zarnu version", r.version);
  out += "\nWhat was done\n\n";
  // The 44 and 26 here must equal the widths used for the steps below, or the two headings no
  // longer stand over their columns.
  out += std::string(44, ' ') + pad(r.zone, 26) + "UTC\n";
  std::size_t number = 0;
  for (const WorkRecord::Step& step : r.steps) {
    std::string text = std::to_string(++number);
    // Right-aligns the number to three places: 7 becomes "  7" and 12 becomes " 12", while 1000
    // stays whole.
    if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    text += ". " + step.label;
    if (step.name) text += " (" + *step.name + ")";
    out += pad(std::move(text), 44);
    out += step.at.first.empty() ? std::string("time not recorded") : pad(step.at.first, 26) + step.at.second;
    out += "\n";
  }
  out += "\nPersonal data hidden\n";
  std::vector<std::pair<std::string, std::string>> masks(r.masks.begin(), r.masks.end());
  std::sort(masks.begin(), masks.end());
  if (masks.empty()) out += "      Nothing was masked.\n";
  for (const auto& [column, mode] : masks) out += "      " + column + "   " + mode_label(mode) + "\n";
  out += "\nAll of this was done on this computer. Zarnu does not send your data anywhere.\n";
  return out;
}

Done export_audit(const std::string& dest, const std::string& version, AppState& st) {
  const std::filesystem::path path(dest);
  std::lock_guard lock(st.mutex);
  // Checked under the lock that is held until the return, so no tab can open the destination as
  // its source between this check and the write.
  ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
  Tab& tab = st.tabs.cur();
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  auto con = shared(tab);
  if (!con) return std::unexpected(replies::worded(con.error()));
  // Like each early return above, a failure here leaves the destination untouched, since
  // write_export is the last step.
  if (auto settled = settle_kind_locks(tab, rows); !settled) return std::unexpected(replies::worded(settled.error()));

  WorkRecord record;
  record.title = named_file(tab);
  if (const auto source = named_source(tab)) {
    record.source = text::lossy_utf8(source->string());
    std::error_code error;
    const auto size = std::filesystem::file_size(*source, error);
    // On an error file_size returns the largest possible value, so 0 is recorded instead and the
    // export goes on.
    record.size = error ? 0 : size;
  }
  record.rows = rows;
  record.computer = this_computer();
  record.person = this_person();
  record.version = version;
  record.zone = zone(*con);

  auto steps = tab.timeline.chain_nodes(tab.timeline.current);
  // Should the chain of the current node not be available, that of node 0 is tried; if both fail,
  // the record is still written, with no steps.
  if (!steps) steps = tab.timeline.chain_nodes(0);
  std::vector<std::uint64_t> times;
  if (steps)
    for (const state::Node& node : *steps) times.push_back(node.at);
  // Holds one entry for each time in the same order, which is why at[i] below belongs to step i.
  const auto at = when(*con, times, record.zone);
  for (std::size_t i = 0; steps && i < steps->size(); ++i)
    record.steps.push_back({(*steps)[i].label, (*steps)[i].name, at[i]});
  const auto now = when(*con, {state::now_secs()}, record.zone);
  // One time was asked for, so there is one entry to take even when the query fails; its texts are
  // then empty.
  record.written = now.front();
  record.masks = redact::masks_in_force(tab.timeline.view(), redact::locked_by_policy(tab.headers));

  if (auto written = outputs::write_export(path, record_of_work(record)); !written)
    return std::unexpected(replies::worded(Failure(written.error())));
  return {};
}

}  // namespace zarnu::commands
