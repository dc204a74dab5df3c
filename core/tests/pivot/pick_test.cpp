/*
 * Checks pivot_pick, which proposes a pivot from each column's value count and the set of number
 * columns. One table pairs inputs with the expected rows, columns and measure. Labels come from
 * columns with a moderate count, text ones first; the measure comes from number columns with a
 * high count.
 */
#include "pivot/pick.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnu::pivot {
namespace {

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(PivotPick, LabelsAndMeasureByTheirCounts) {
  struct Case {
    const char* what;
    // A vector rather than a map, because position settles ties: m1 and m2 both hold 900, and m2,
    // further right, must win.
    Counts counts;
    std::set<std::string> numbers;
    Pick want;
  };
  // The most varied label goes to rows and the least varied to columns: with b 30, c 9 and a 3 the
  // pick is b by a.
  const std::vector<Case> cases = {
      {"text labels, most varied as rows; a wide number column measures",
       {{"region", 4}, {"product", 12}, {"year", 6}, {"amount", 900}},
       {"year", "amount"},
       {"product", "region", "amount"}},
      {"one text label: number columns join the candidates",
       {{"region", 4}, {"year", 6}, {"month", 12}},
       {"year", "month"},
       {"month", "region", std::nullopt}},
      {"equal counts go by name", {{"city", 10}, {"branch", 10}}, {}, {"branch", "city", std::nullopt}},
      {"the middle candidate is neither label", {{"a", 3}, {"b", 30}, {"c", 9}}, {}, {"b", "a", std::nullopt}},
      {"40 values are too few to measure, 41 are enough",
       {{"x", 3}, {"y", 4}, {"forty", 40}, {"forty_one", 41}},
       {"forty", "forty_one"},
       {"y", "x", "forty_one"}},
      {"the rightmost of equal measures", {{"x", 3}, {"y", 4}, {"m1", 900}, {"m2", 900}, {"m3", 800}},
       {"m1", "m2", "m3"}, {"y", "x", "m2"}},
      {"a wide text column is neither label nor measure", {{"x", 3}, {"y", 4}, {"name", 500}}, {}, {"y", "x", std::nullopt}},
      {"one candidate: rows only", {{"x", 3}, {"id", 5000}, {"flat", 1}}, {"id"}, {"x", std::nullopt, "id"}},
      {"nothing fits", {{"id", 5000}, {"flat", 1}, {"empty", 0}}, {}, {}},
      {"nothing at all", {}, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pivot_pick(c.counts, c.numbers), c.want) << c.what;
}

}  // namespace
}  // namespace zarnu::pivot
