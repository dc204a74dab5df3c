/*
 * Finds, creates and names tabs, divides the memory budget among their connections and times the
 * latest step. A tab's number stays with it when its position changes, so position_of and find
 * search by number, while `current` is an index that cur() pulls back into range. The step's
 * timing sits behind a lock of its own: step_started stores kind and start, and step_finished
 * turns them into elapsed milliseconds.
 */
#include "commands/tabs.hpp"

#include <algorithm>

#include "engine/budget.hpp"
#include "engine/memory.hpp"
#include "state/op.hpp"
#include "replies/wording.hpp"

namespace zarnu::commands {

Tab& OpenTabs::cur() {
  // The list must hold at least one tab: on an empty one `size() - 1` wraps round and the clamp
  // does nothing.
  current = std::min(current, tabs.size() - 1);
  return tabs[current];
}

Tab OpenTabs::fresh() {
  Tab tab;
  tab.number = ++next_id;
  return tab;
}

// The pointer goes into the vector, so it holds only until the list next grows, shrinks or is
// reordered.
Tab* OpenTabs::find(std::uint64_t number) {
  auto at = position_of(number);
  return at ? &tabs[*at] : nullptr;
}

std::optional<std::size_t> OpenTabs::position_of(std::uint64_t number) const {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].number == number) return i;
  return std::nullopt;
}

void OpenTabs::rebalance() {
  rebalance(env.memory_budget.empty() ? engine::machine_budget() : env.memory_budget);
}

void OpenTabs::rebalance(std::string_view total) {
  std::vector<std::uint64_t> weights;
  weights.reserve(tabs.size());
  for (const auto& tab : tabs) {
    std::error_code ec;
    std::uint64_t size = tab.source ? std::filesystem::file_size(*tab.source, ec) : 0;
    // A tab without a source, or whose file cannot be measured, weighs 0 but keeps its entry, so
    // weights and limits share the tabs' indexes.
    weights.push_back(ec ? 0 : size);
  }
  auto limits = engine::share_budgets(total, weights);
  for (std::size_t i = 0; i < std::min(limits.size(), tabs.size()); ++i)
    if (tabs[i].conn) (void)engine::set_memory(*tabs[i].conn, limits[i]);
}

std::optional<std::string> file_name(const std::filesystem::path& path) {
  // The last piece that names something: empty pieces and "." are no component of their own.
  std::string_view text = path.native();
  std::string_view last;
  while (!text.empty()) {
    std::size_t slash = text.find('/');
    std::string_view piece = text.substr(0, slash);
    if (!piece.empty() && piece != ".") last = piece;
    // Needed to end the loop: npos + 1 is 0, which would remove nothing. "/data/sales.csv/" gives
    // "", "data", "sales.csv", and the last is kept.
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  if (last.empty() || last == "..") return std::nullopt;
  return replies::path_str(last);
}

std::string tab_name(const Tab& tab) {
  if (tab.own_name) return *tab.own_name;
  if (tab.source)
    if (auto name = file_name(*tab.source)) return *name;
  return "Untitled";
}

std::expected<void, Failure> need(const std::vector<std::string>& headers, std::string_view column) {
  if (std::find(headers.begin(), headers.end(), column) != headers.end()) return {};
  return std::unexpected(Failure{Failure::Kind::not_found, "This file has no column called '" + std::string(column) + "'"});
}

std::expected<engine::Connection, Failure> shared(const Tab& tab) {
  if (!tab.conn) return std::unexpected(replies::open_first());
  auto second = tab.conn->share();
  if (!second) return std::unexpected(replies::err(second.error()));
  return std::move(*second);
}

Tab& take_slot(OpenTabs& workspace) {
  Tab& current = workspace.cur();
  Tab fresh = workspace.fresh();
  if (!current.source) {
    current = std::move(fresh);
    return current;
  }
  // `current` may dangle after this, since the vector can reallocate; the result is taken from
  // back() instead.
  workspace.tabs.push_back(std::move(fresh));
  workspace.current = workspace.tabs.size() - 1;
  return workspace.tabs.back();
}

void step_started(Tab& tab, std::uint32_t id, Clock::time_point at) {
  std::string kind = "change";
  if (id < tab.timeline.nodes.size()) {
    const auto& node = tab.timeline.nodes[id];
    kind = node.op ? std::string(state::kind_of(*node.op)) : node.kind;
  }
  std::lock_guard lock(tab.last->mutex);
  tab.last->value.state = Last::Started{std::move(kind), at};
}

void step_finished(Locked<Last>& last) {
  std::lock_guard lock(last.mutex);
  auto* started = std::get_if<Last::Started>(&last.value.state);
  if (!started) return;
  auto elapsed = Clock::now() - started->at;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  // For 2.345678 s this is 2 * 1000 + 345 = 2345; the rest is cut off, not rounded.
  auto ms = static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
  // The new value is built, taking the kind, before the assignment destroys the Started that
  // `started` points to.
  last.value.state = Last::Finished{std::move(started->kind), ms};
}

}  // namespace zarnu::commands
