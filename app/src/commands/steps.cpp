// Taking off the filter or the sort, deleting and naming steps, and moving to any step.
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"

namespace zarnu::commands {

// Like the other edits here, it works on the current tab with the tabs mutex held throughout; a
// refused removal returns before any step is recorded.
Done remove_filter(std::size_t idx, AppState& st) {
  // Read before the lock, so the start time handed on includes any wait for the tabs mutex.
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  if (!tab.timeline.remove_filter(idx)) return std::unexpected(std::string("That filter is no longer on."));
  step_started(tab, tab.timeline.current, started);
  return {};
}

Done remove_sort(AppState& st) {
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  if (!tab.timeline.remove_sort()) return std::unexpected(std::string("This view is not sorted."));
  step_started(tab, tab.timeline.current, started);
  return {};
}

Done delete_node(std::uint32_t id, AppState& st) {
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  if (!tab.timeline.remove(id)) return std::unexpected(std::string("That step cannot be removed."));
  // Starting a scan also raises the tab's scan generation, so one still running for the earlier
  // state keeps no counts.
  start_scan(tab, false);
  step_started(tab, tab.timeline.current, started);
  return {};
}

// A new name starts neither a scan nor a step timing; an absent name is passed on as none,
// distinct from an empty one.
Done rename_node(std::uint32_t id, const std::optional<std::string>& name, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  std::optional<std::string_view> given;
  if (name) given = *name;
  if (!tab.timeline.rename(id, given)) return std::unexpected(std::string("That step is no longer in the timeline."));
  return {};
}

Done jump(std::uint32_t id, AppState& st) {
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  // An id is also a position in this list: with three nodes, id 3 is refused before it can index
  // past the end.
  const auto& nodes = tab.timeline.nodes;
  // A removed step keeps its place in the list but no operation; the origin has neither parent nor operation.
  if (id >= nodes.size() || (nodes[id].parent && !nodes[id].op))
    return std::unexpected(std::string("Something went wrong. Try again."));
  tab.timeline.current = id;
  start_scan(tab, false);
  step_started(tab, id, started);
  return {};
}

}  // namespace zarnu::commands
