/*
 * Draws random column names and look-up texts and demands that NameIndex and Schema resolve each
 * text as the plain search here does. A second test fixes by hand how SampleIndex finds the one
 * column that holds a given sample value. Both indexes are built from a Schema that already has
 * its columns and samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nl/schema.hpp"

// The indexes that serve many look-ups answer as the rules read plainly, worked here from norm and
// the full edit distance, over random names from a small alphabet so that near misses are common.
namespace zarnu::nl {
namespace {

// Tries three rules in turn, each only if the one before found nothing: equal normal form, one
// name inside the other, few edits. Ties go to the earlier column, and the column's own spelling
// is returned. Sizes are bytes of the normal form.
std::optional<std::string> plain_resolve(const std::vector<std::string>& columns, const std::string& text) {
  const std::string q = norm(text);
  if (q.empty()) return std::nullopt;
  for (const auto& c : columns)
    if (norm(c) == q) return c;
  if (q.size() < 3) return std::nullopt;
  const std::string* best = nullptr;
  // Containment counts in either direction and the shortest such name wins, so abc takes abcd over
  // abcde.
  for (const auto& c : columns) {
    const std::string n = norm(c);
    if (n.size() >= 3 && (n.find(q) != std::string::npos || q.find(n) != std::string::npos) &&
        (!best || n.size() < norm(*best).size()))
      best = &c;
  }
  if (best) return *best;
  if (q.size() < 4) return std::nullopt;
  std::size_t best_d = 0;
  for (const auto& c : columns) {
    const std::string n = norm(c);
    if (n.size() < 4) continue;
    const std::size_t d = edit_distance(q, n);
    // Two edits are allowed only when both forms exceed 6 bytes: sizes 7 and 8 allow 2, sizes 6
    // and 7 only 1.
    if (d > (n.size() > 6 && q.size() > 6 ? 2u : 1u)) continue;
    if (!best || d < best_d) {
      best = &c;
      best_d = d;
    }
  }
  return best ? std::optional(*best) : std::nullopt;
}

std::string word(std::mt19937& rng, std::size_t most) {
  static const std::vector<std::string> letters = {"a", "b", "c", "d", "A", "B", "_", " ", "é", "É", "ß"};
  std::string w;
  // The length is 1 to most letters, not bytes: é and ß take two bytes each in UTF-8. most must
  // not be 0.
  const std::size_t n = 1 + rng() % most;
  for (std::size_t k = 0; k < n; ++k) w += letters[rng() % letters.size()];
  return w;
}

TEST(NameIndex, ResolvesAsTheRulesSay) {
  std::mt19937 rng(1227);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> columns;
    for (int k = 0; k < 12; ++k) columns.push_back(word(rng, 10));
    const Schema schema = Schema::make(columns, {});
    const NameIndex index(schema);
    for (int k = 0; k < 25; ++k) {
      const std::string text = word(rng, 11);
      SCOPED_TRACE(text);
      const auto want = plain_resolve(columns, text);
      EXPECT_EQ(index.resolve(text), want);
      EXPECT_EQ(schema.resolve(text), want);
    }
  }
}

TEST(NameIndex, SamplesByTheirNormalisedForm) {
  const Schema schema = Schema::make({"State", "City", "Office"}, {})
                            .with_values({{"State", {"NY", "ny", "CA"}},
                                          {"City", {"New York", "Portland", "new-york"}},
                                          {"Office", {"Portland", "Denver"}}});
  const SampleIndex index(schema);
  EXPECT_EQ(index.holding("ny"), (Holding{"State", "NY"}));  // never the lower-case sample
  EXPECT_EQ(index.holding("CA"), (Holding{"State", "CA"}));
  EXPECT_EQ(index.holding("new york"), (Holding{"City", "new-york"}));  // the last in the column's list
  // The exclamation mark does not count in the normal form, so the text still finds the plain
  // sample.
  EXPECT_EQ(index.holding("Denver!"), (Holding{"Office", "Denver"}));
  EXPECT_EQ(index.holding("portland"), std::nullopt);  // two columns
  EXPECT_EQ(index.holding("a"), std::nullopt);
  EXPECT_EQ(index.holding("tx"), std::nullopt);
}

}  // namespace
}  // namespace zarnu::nl
