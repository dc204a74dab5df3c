/*
 * Splits a memory total in megabytes among tabs according to their sizes in bytes. Each tab first
 * gets an equal floor; what is left goes to the tabs' wishes, in full if it suffices and in
 * proportion if not. The text forms only parse the total and add the unit.
 */
#include "engine/budget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/memory_text.hpp"

namespace zarnu::engine {
namespace {

constexpr std::uint64_t FLOOR_MB = 64;
constexpr std::uint64_t MIB = 1024 * 1024;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The index of the largest value, the last one among equals.
std::size_t last_largest(const std::vector<std::uint64_t>& values) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] >= values[best]) best = i;
  return best;
}

// Hands out what flooring left over, never below 0, to one tab.
void give_rest(std::vector<std::uint64_t>& shares, std::size_t to, std::uint64_t pool, std::uint64_t handed) {
  // Rounding in the double arithmetic could make handed exceed pool, and the unsigned difference
  // would then wrap.
  if (pool > handed) shares[to] += pool - handed;
}

}  // namespace

std::vector<std::uint64_t> allocate_megabytes(std::uint64_t total, const std::vector<std::uint64_t>& sizes) {
  const std::uint64_t n = sizes.size();
  if (n == 0) return {};
  if (n == 1) return {std::max(total, FLOOR_MB)};

  // With more tabs than megabytes each still gets 1, so the sum then exceeds total.
  const std::uint64_t floor_share = n > total ? 1 : std::min(total / n, FLOOR_MB);
  std::vector<std::uint64_t> shares(n, floor_share);
  if (total <= n * floor_share) return shares;
  const std::uint64_t spare = total - n * floor_share;

  std::vector<std::uint64_t> extras(n, 0);
  std::uint64_t wanted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (sizes[i] == 0) continue;
    std::uint64_t mib = sizes[i] / MIB + (sizes[i] % MIB != 0);
    // A 100 MiB tab wishes for 100 * 3 + 32 = 332, which is 268 above a floor of 64.
    std::uint64_t wish = std::max(mib * 3 + 32, floor_share);
    extras[i] = wish - floor_share;
    wanted = add_saturating(wanted, extras[i]);
  }

  if (wanted == 0) {
    // The remainder goes one by one to the first tabs: 10 over 3 tabs gives 4, 3, 3.
    for (std::size_t i = 0; i < n; ++i) shares[i] += spare / n + (i < spare % n ? 1 : 0);
    return shares;
  }

  if (spare >= wanted) {
    const std::uint64_t rest = spare - wanted;
    std::uint64_t bytes = 0;
    for (auto size : sizes) bytes = add_saturating(bytes, size);
    std::uint64_t handed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      auto part = static_cast<std::uint64_t>(
          std::floor(static_cast<double>(sizes[i]) / static_cast<double>(bytes) * static_cast<double>(rest)));
      shares[i] += extras[i] + part;
      handed += part;
    }
    give_rest(shares, last_largest(sizes), rest, handed);
    return shares;
  }

  // For total 1000 and tabs of 100 and 300 MiB, spare is 872 and wanted 268 + 868 = 1136. Flooring
  // gives 205 and 666, and the last 1 goes to the larger, for shares of 269 and 731.
  std::uint64_t handed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (extras[i] == 0) continue;
    auto part = static_cast<std::uint64_t>(
        std::floor(static_cast<double>(extras[i]) / static_cast<double>(wanted) * static_cast<double>(spare)));
    shares[i] += part;
    handed += part;
  }
  give_rest(shares, last_largest(extras), spare, handed);
  return shares;
}

std::vector<std::uint64_t> allocate_budgets(std::string_view total, const std::vector<std::uint64_t>& sizes) {
  return allocate_megabytes(parse_mem(total), sizes);
}

std::vector<std::string> share_budgets(std::string_view total, const std::vector<std::uint64_t>& sizes) {
  std::vector<std::string> texts;
  for (auto mb : allocate_budgets(total, sizes)) texts.push_back(std::to_string(mb) + "MB");
  return texts;
}

}  // namespace zarnu::engine
