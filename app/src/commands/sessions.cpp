// Saving the open tabs' step trees as a session file, and reopening one.
#include <sys/stat.h>

#include <mutex>

#include "commands/open_tabs.hpp"
#include "replies/replies.hpp"
#include "commands/saved_tabs.hpp"
#include "session/file.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

// Tabs without a source file are passed over, and so are tabs whose load has not finished.
// any_source is set for the latter, which lets the caller tell "still reading" from "nothing
// open". Each entry keeps a pointer into the workspace, so the result is good only while the
// caller holds the tabs mutex.
SavedTabs saved_tabs(OpenTabs& workspace, const std::vector<Width>& widths) {
  SavedTabs out;
  const Tab* current = &workspace.cur();
  for (auto& tab : workspace.tabs) {
    if (!tab.source) continue;
    out.any_source = true;
    auto [done, rows] = ingest_done(tab);
    if (!done) continue;
    struct stat st {};
    // A file that cannot be read for its size is recorded as 0 bytes, so the tab is still saved.
    const std::uint64_t bytes =
        ::stat(tab.source->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : std::uint64_t{0};
    session::Widths kept;
    if (&tab == current) {
      // The index is taken before the push and counts saved tabs only: if the first of three tabs
      // is still loading and the second is current, active becomes 0, not 1.
      out.active = out.tabs.size();
      for (const auto& [name, width] : widths) kept.emplace_back(name, width);
    }
    out.tabs.push_back(
        SavedTab{session::capture(tab.timeline, session::Source{tab.source->string(), bytes, rows}, kept), &tab});
  }
  if (out.active >= out.tabs.size()) out.active = 0;
  return out;
}

// Only the size is compared with the saved one: 1,000 bytes then and 1,200 now gives Changed with
// both numbers, while an edit that keeps the size counts as Unchanged.
session::SourceCheck check_source(const session::Source& source) {
  struct stat st {};
  if (::stat(source.path.c_str(), &st) != 0) return {session::SourceCheck::Missing{}};
  const auto now = static_cast<std::uint64_t>(st.st_size);
  if (now != source.bytes) return {session::SourceCheck::Changed{source.bytes, now}};
  return {session::SourceCheck::Unchanged{}};
}

Done save_session(const std::string& dest, const std::vector<Width>& widths, AppState& st) {
  std::lock_guard lock(st.mutex);
  if (auto ok = not_an_open_source(dest, st.tabs); !ok) return ok;
  SavedTabs saved = saved_tabs(st.tabs, widths);
  if (saved.tabs.empty())
    return std::unexpected(saved.any_source ? replies::still_reading() : replies::open_first());
  std::vector<session::Session> records;
  for (auto& t : saved.tabs) records.push_back(std::move(t.session));
  return session::write_file(dest, session::SessionFile::make(std::move(records), saved.active));
}

Result<replies::RestoreOut> load_session(const std::string& path, AppState& st, const ReadCheck& may_read) {
  auto file = session::read_file(path);
  ZARNU_PROPAGATE(file);

  replies::RestoreOut out;
  // Runs parallel to out.tabs, so out.active indexes both.
  std::vector<std::uint64_t> numbers;  // of the reopened tabs, in reply order
  std::optional<std::string> first_failure;
  // Holds on to the first reason only, which is reported when no tab at all could be reopened.
  auto keep = [&](std::string why) {
    if (!first_failure) first_failure = std::move(why);
  };
  for (std::size_t i = 0; i < file->tabs.size(); ++i) {
    const session::Session& saved = file->tabs[i];
    const std::string& source = saved.source.path;
    const session::SourceCheck check = check_source(saved.source);
    const bool missing = std::holds_alternative<session::SourceCheck::Missing>(check.state);
    if (auto ok = may_read(source); !ok) {
      // A file that is gone fails the grant check too; the session's own sentence says what happened.
      keep(missing ? *session::warning(check, source) : ok.error().text);
      continue;
    }
    if (missing) {
      keep(*session::warning(check, source));
      continue;
    }
    // The steps are restored before the file is opened, so a session tab whose steps are unusable
    // leaves no tab behind.
    auto timeline = session::restore(saved);
    if (!timeline) {
      keep(timeline.error());
      continue;
    }
    // A saved session always loads its sources again; working copies are the workspace's alone.
    auto number = start_open(source, st);
    if (!number) {
      keep(number.error().text);
      continue;
    }
    {
      // replies::Found by number: an open, switch or close since the open released the lock moves the current tab.
      std::lock_guard lock(st.mutex);
      Tab* tab = st.tabs.find(*number);
      if (!tab) continue;
      tab->timeline = std::move(*timeline);
    }
    // Translates the index, since tabs may have been skipped: with tabs 0 to 2 saved, 2 active and
    // 1 missing, out.active becomes 1.
    if (i == file->active) out.active = out.tabs.size();
    numbers.push_back(*number);
    out.tabs.push_back(replies::load_out(source, {saved.widths.begin(), saved.widths.end()}, session::warning(check, source)));
  }
  if (out.tabs.empty()) return std::unexpected(first_failure.value_or("nothing in that session could be opened"));

  std::lock_guard lock(st.mutex);
  // Looked up by number because positions may have shifted; if that tab has closed, the current
  // tab stays as it is.
  if (auto at = st.tabs.position_of(numbers[out.active])) st.tabs.current = *at;
  return out;
}

}  // namespace zarnu::commands
