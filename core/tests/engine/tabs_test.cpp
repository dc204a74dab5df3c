/*
 * Checks which tab index after_close makes active once a tab is closed, including empty lists and
 * indices out of range.
 */
#include "engine/tabs.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace zarnu::engine {
namespace {

TEST(AfterClose, PicksTheNeighbourThatTakesThePlace) {
  // count, closed, active, expected
  const std::tuple<std::size_t, std::size_t, std::size_t, std::size_t> cases[] = {
      {3, 1, 2, 1}, {3, 1, 1, 1}, {3, 2, 2, 1}, {3, 2, 0, 0}, {1, 0, 0, 0},
      {3, 5, 1, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}, {4, 1, 9, 2},
  };
  // With 3 tabs, closing 1 while 2 is active shifts the active index to 1; closing the active last
  // tab 2 also gives 1.
  for (auto [count, closed, active, expected] : cases)
    EXPECT_EQ(after_close(count, closed, active), expected) << count << " " << closed << " " << active;
}

}  // namespace
}  // namespace zarnu::engine
