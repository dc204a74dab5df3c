/*
 * Turns a tab's timeline into a plain record and back, and checks a record before it is used.
 * capture copies the steps in order, validate returns the first broken rule, and restore runs
 * validate before it builds anything. Steps refer to each other by position, so no step may be
 * dropped or reordered on the way. The JSON overloads at the end all go through each record's
 * members table.
 */
#include "session/session.hpp"

#include <cstdio>

#include "dates/pattern.hpp"
#include "query_guard/guard.hpp"

namespace zarnu::session {

namespace {

constexpr const char* DAMAGED = "This session file is damaged, so it cannot be opened ";

std::string damaged(std::string_view why) {
  return std::string(DAMAGED) + "(" + std::string(why) + ").";
}

// Decimal units, as a file manager shows them.
std::string short_size(std::uint64_t bytes) {
  // 999 gives "999 bytes", 12,345 gives "12 KB" and 2,340,000 gives "2.3 MB"; larger sizes stay in
  // MB.
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  char text[48];
  if (bytes < 1'000'000)
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1000.0);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1'000'000.0);
  return text;
}

}  // namespace

std::string newer(std::uint64_t saved, std::uint32_t reads) {
  return "this session was saved by a newer version of Zarnu (format " + std::to_string(saved) + ", this build reads " +
         std::to_string(reads) + ")";
}

SessionFile SessionFile::make(std::vector<Session> tabs, std::uint64_t active) {
  SessionFile f;
  // Must be tested before the tabs are moved out, as their count is read here. An empty list gives
  // 0 as well.
  if (active >= tabs.size()) active = 0;
  f.tabs = std::move(tabs);
  f.active = active;
  return f;
}

Session capture(const state::Timeline& timeline, Source source, Widths widths) {
  Session s;
  s.source = std::move(source);
  s.nodes.reserve(timeline.nodes.size());
  // The id is copied as it is, and validate will demand that it equals the position. A removed
  // step keeps its place, so parents and current still point at the right entries.
  for (const auto& n : timeline.nodes) s.nodes.push_back(SavedNode{n.id, n.parent, n.op, n.name});
  s.current = timeline.current;
  s.widths = std::move(widths);
  return s;
}

std::optional<std::string> validate(const Session& s) {
  // Format and version come first, so a record from a newer version is reported as such and not as
  // damaged.
  if (s.format != FORMAT) return "This is not a Zarnu session file.";
  if (s.version > RECORD_VERSION) return newer(s.version, RECORD_VERSION);
  // Has to precede the reads of nodes[0] below.
  if (s.nodes.empty()) return "This session file has no history in it.";
  if (s.nodes[0].id != 0) return damaged("its history is out of order");
  if (s.nodes[0].parent) return damaged("its first step has a parent");
  // Every later step must have a parent at a lower position, so following parents always ends at
  // step 0 and cannot loop. Step 3 may hang from 0, 1 or 2, but not from 3 or 4.
  for (std::size_t i = 1; i < s.nodes.size(); ++i) {
    const auto& n = s.nodes[i];
    if (n.id != i) return damaged("its history is out of order");
    if (!n.parent) return damaged("it has more than one starting point");
    if (*n.parent >= i) return damaged("its history points forwards");
  }
  if (s.nodes[0].op) return damaged("its first step is not the opened file");
  // A removed step shows nothing of its own, and the tree trusts its current step to count.
  if (s.current >= s.nodes.size() || (s.nodes[s.current].parent && !s.nodes[s.current].op))
    return damaged("it points at a step that is not there");
  for (const auto& n : s.nodes) {
    // The opened file and removed steps carry no operation, so there is nothing to check.
    if (!n.op) continue;
    // The pattern and reading are free text in the record, so both are checked here; a date step
    // that passes still goes through query_guard like any other.
    if (const auto* d = n.op->get_if<state::Op::DateFormat>()) {
      if (auto bad = dates::valid_pattern(d->to)) return "the session file has an unusable date format: " + *bad;
      if (d->reading != "dmy" && d->reading != "mdy")
        return "the session file reads a date column as \"" + d->reading + "\", which is not a reading I know";
    }
    if (auto refusal = query_guard::operation(*n.op)) return refusal;
  }
  return std::nullopt;
}

std::expected<state::Timeline, std::string> restore(const Session& s) {
  if (auto refusal = validate(s)) return std::unexpected(*refusal);
  std::vector<state::SavedStep> steps;
  steps.reserve(s.nodes.size());
  // The ids can be left out because validate has shown each equals its position, which also lets
  // current be copied unchanged.
  for (const auto& n : s.nodes) steps.push_back(state::SavedStep{n.parent, n.op, n.name});
  state::Timeline t;
  t.nodes = state::Timeline::from_nodes(std::move(steps));
  t.current = s.current;
  return t;
}

std::optional<std::string> warning(const SourceCheck& check, const std::string& path) {
  if (std::holds_alternative<SourceCheck::Missing>(check.state))
    return "The file this session was built on is no longer at " + path + ". Open it again to carry on.";
  // Reports the two sizes held in the check; an unchanged source falls through to no warning.
  if (const auto* c = std::get_if<SourceCheck::Changed>(&check.state))
    return path + " has changed since this session was saved (" + short_size(c->saved) + " then, " +
           short_size(c->now) + " now). The steps have been restored, but they may no longer mean the same thing.";
  return std::nullopt;
}

void write(json::Writer& w, const Source& v) {
  write_members(w, v);
}
void write(json::Writer& w, const SavedNode& v) {
  write_members(w, v);
}
void write(json::Writer& w, const Session& v) {
  write_members(w, v);
}
void write(json::Writer& w, const SessionFile& v) {
  write_members(w, v);
}
// read_members calls decode unqualified, so the Source inside a Session is read through this
// overload.
json::Status decode(const json::Node& n, Source& out) {
  return read_members(n, out);
}
json::Status decode(const json::Node& n, SavedNode& out) {
  return read_members(n, out);
}
json::Status decode(const json::Node& n, Session& out) {
  return read_members(n, out);
}
json::Status decode(const json::Node& n, SessionFile& out) {
  return read_members(n, out);
}

}  // namespace zarnu::session
