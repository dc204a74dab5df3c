/*
 * Judges what kind of personal data each loaded column holds and turns the kinds that the policy
 * locks into a map from column to kind word. The sampling step feeds the locking step, and
 * settling stores the resulting map in the tab's timeline. A map already made by the finished load
 * is taken over instead of sampling again.
 */
#include "commands/pii_kinds.hpp"

#include <utility>

#include "commands/tabs.hpp"
#include "policy/policy.hpp"
#include "redact/column_kind.hpp"
#include "text/propagate.hpp"
#include "view/sampling.hpp"

namespace zarnu::commands {

std::expected<std::vector<ColumnKind>, Failure> column_kinds_of(engine::Connection& con,
                                                                const std::vector<std::string>& cols,
                                                                std::uint64_t rows) {
  std::vector<ColumnKind> out;
  if (cols.empty()) return out;
  auto sampled = view::sample_spread_batch(con, cols, rows, PII_SAMPLES);
  ZARNU_PROPAGATE(sampled);
  out.reserve(cols.size());
  for (const std::string& col : cols) {
    ColumnKind found{col, std::nullopt, {}};
    // A column missing from the sample keeps an empty list and is still judged, by its name alone.
    if (auto it = sampled->find(col); it != sampled->end()) found.samples = std::move(it->second);
    found.kind = redact::detect_named_column(col, found.samples);
    out.push_back(std::move(found));
  }
  return out;
}

std::expected<std::map<std::string, std::string>, Failure> kind_locks_of(engine::Connection& con,
                                                                         const std::vector<std::string>& headers,
                                                                         std::uint64_t rows) {
  std::map<std::string, std::string> locks;
  const auto& policy = policy::current();
  if (!policy || policy->kinds.empty()) return locks;
  auto kinds = column_kinds_of(con, headers, rows);
  ZARNU_PROPAGATE(kinds);
  for (const ColumnKind& c : *kinds) {
    if (!c.kind) continue;
    const std::string word(redact::pii_word(*c.kind));
    if (policy::locks_kind(word)) locks.emplace(c.col, word);
  }
  return locks;
}

std::expected<void, Failure> settle_kind_locks(Tab& tab, std::uint64_t rows) {
  if (tab.timeline.kind_locks) return {};
  {
    // The load's mutex is held for this look only and released before the queries below.
    std::lock_guard slot(tab.load->mutex);
    if (auto* done = std::get_if<Ingest::Done>(&tab.load->value.state); done && done->kind_locks) {
      tab.timeline.kind_locks = done->kind_locks;
      return {};
    }
  }
  auto con = shared(tab);
  ZARNU_PROPAGATE(con);
  auto locks = kind_locks_of(*con, tab.headers, rows);
  ZARNU_PROPAGATE(locks);
  // An empty map counts as settled too, so a tab without locks is not sampled again. After a
  // failure nothing is stored, and the next call tries afresh.
  tab.timeline.kind_locks = std::move(*locks);
  return {};
}

}  // namespace zarnu::commands
