/*
 * Filters the columns by distinct count into label candidates, sorts them to take both ends, then
 * scans the counts again for the measure.
 */
#include "pivot/pick.hpp"

#include <algorithm>
#include <vector>

namespace zarnu::pivot {

Pick pivot_pick(std::span<const std::pair<std::string, std::uint64_t>> counts, const std::set<std::string>& numbers) {
  const auto labels = [&](bool numbers_too) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [col, n] : counts)
      if (n >= 2 && n <= LABEL_MOST && (numbers_too || !numbers.contains(col))) out.emplace_back(col, n);
    return out;
  };
  auto candidates = labels(false);
  // Starts over with numbers allowed: with region 5, year 3 and price 900, the last two numeric,
  // region stands alone at first, then region becomes the row, year the column and price the
  // measure.
  if (candidates.size() < 2) candidates = labels(true);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });

  Pick out;
  if (!candidates.empty()) out.row_col = candidates.front().first;
  // Among equal smallest counts the last name wins: a 5, b 3, c 3 gives c.
  if (candidates.size() >= 2) out.col_col = candidates.back().first;

  std::uint64_t most = 0;
  for (const auto& [col, n] : counts) {
    if (n <= LABEL_MOST || !numbers.contains(col) || col == out.row_col || col == out.col_col) continue;
    // Later columns win ties.
    if (n >= most) {
      most = n;
      out.measure = col;
    }
  }
  return out;
}

}  // namespace zarnu::pivot
