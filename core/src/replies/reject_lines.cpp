/*
 * Looks up chosen rejected lines by number, and counts how the fields of such lines differ from a
 * table's width. The (line number, text) pairs that the lookup returns are the form the planning
 * half takes, and planning touches no database.
 */
#include "replies/reject_lines.hpp"

#include <algorithm>

#include "replies/wording.hpp"
#include "engine/rejects.hpp"

namespace zarnu::replies {

std::expected<std::vector<view::RejectedLine>, std::string> reject_lines(engine::Connection& con,
                                                                           std::span<const std::uint64_t> wanted) {
  std::vector<view::RejectedLine> out;
  if (wanted.empty() || engine::reject_count(con) == 0) return out;
  std::vector<std::uint64_t> numbers(wanted.begin(), wanted.end());
  std::sort(numbers.begin(), numbers.end());
  // unique drops only neighbouring repeats, so the sort has to come first: 7, 3, 7 becomes 3, 7.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  auto found = engine::rejects_at(con, numbers);
  if (!found) return std::unexpected(err(found.error()));
  for (auto& reject : *found) {
    // One entry per line number: the first record the store keeps for it.
    if (!out.empty() && out.back().first == reject.line) continue;
    out.emplace_back(reject.line, std::move(reject.text));
  }
  return out;
}

RepairPlan plan_repair(std::size_t columns, std::span<const view::RejectedLine> lines) {
  RepairPlan plan;
  plan.columns = columns;
  for (const auto& [number, text] : lines) {
    const std::uint64_t n = view::split_line(text).size();
    plan.most_fields = std::max(plan.most_fields, n);
    plan.short_lines += n < columns;
    plan.long_lines += n > columns;
  }
  // The sizes are unsigned, so the test keeps the subtraction from wrapping: 7 fields against 5
  // columns gives 2, 3 against 5 gives 0.
  plan.extra_columns = plan.most_fields > columns ? plan.most_fields - columns : 0;
  return plan;
}

}  // namespace zarnu::replies
