// The column facts of the current tab and the request's schema made from them.
#include "commands/ask_facts.hpp"

#include <mutex>

#include "commands/bodies.hpp"
#include "commands/fetch.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "redact/in_force.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/distinct.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

// The lock ends before the call, because the overload below takes the same mutex itself.
std::expected<AskFacts, Failure> ask_facts(AppState& st) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(st.mutex);
    number = st.tabs.cur().number;
  }
  return ask_facts(st, number);
}

std::expected<AskFacts, Failure> ask_facts(AppState& st, std::uint64_t number) {
  // Done before the mutex is taken. The tab may close in the meantime, which is why it is looked
  // up only afterwards.
  ZARNU_PROPAGATE(kinds_ready(st, number));
  std::lock_guard lock(st.mutex);
  Tab* found = st.tabs.find(number);
  if (!found) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
  Tab& tab = *found;
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  auto kinds = kinds_set(tab);
  ZARNU_PROPAGATE(kinds);
  const state::View view = tab.timeline.view();
  std::vector<std::string> cols = view::visible_cols(tab.headers, view);
  if (cols.empty()) return std::unexpected(Failure("No columns are showing. Show at least one column first."));
  if (!tab.conn) return std::unexpected(replies::open_first());
  auto con = shared(tab);
  if (!con) return std::unexpected(replies::worded(con.error()));
  // The values are given in the struct's declared order, so a new field must be added at the same
  // place in both. The masked set starts empty and is filled by the loop below.
  AskFacts facts{
      tab.headers, std::move(cols), std::move(*con), std::move(*kinds), tab.number, tab.category_values, rows, {}};
  for (const auto& [column, mode] : redact::masks_in_force(view, redact::locked_by_policy(tab.headers)))
    facts.masked.insert(column);
  return facts;
}

std::expected<CategoryValues, Failure> category_values_for(AppState& st, AskFacts& facts) {
  // Cached values are returned without touching the mutex.
  if (facts.values) return *facts.values;
  // The gathering runs on the facts' own connection with the mutex free; the lock is taken only to
  // store a copy. The facts are not updated, so a later call with the same facts gathers again.
  auto found = view::category_values(facts.conn, facts.headers, {}, facts.rows);
  if (!found) return std::unexpected(replies::worded(found.error()));
  std::lock_guard lock(st.mutex);
  if (Tab* tab = st.tabs.find(facts.tab)) tab->category_values = *found;
  return std::move(*found);
}

nl::Schema ask_schema(const AskFacts& facts, const CategoryValues& values, bool mostly) {
  const auto names = [](const std::set<std::string>& set) { return nl::NameSet(set.begin(), set.end()); };
  // A masked column keeps its name and kind in the schema and loses only its sample values. If
  // city is masked, requests can still name it, but none of its values are passed on.
  nl::SampleMap shown;
  for (const auto& [column, list] : values)
    if (!facts.masked.contains(column)) shown.emplace(column, list);
  nl::Schema schema = nl::Schema::make(facts.cols, names(facts.kinds.number_cols))
                          .with_values(std::move(shown))
                          .with_kinds(names(facts.kinds.date_cols), names(facts.kinds.money_cols))
                          .with_stamps(names(facts.kinds.timestamp_cols))
                          .with_ids(names(facts.kinds.id_cols));
  if (mostly) schema = std::move(schema).with_mostly(names(facts.kinds.mostly_cols));
  return schema;
}

}  // namespace zarnu::commands
