/*
 * Tabs behind the closed one move down by one, and the result is kept within the tabs that remain.
 */
#include "engine/tabs.hpp"

#include <algorithm>

namespace zarnu::engine {

std::size_t after_close(std::size_t count, std::size_t closed, std::size_t active) {
  if (count < 2 || closed >= count) return 0;
  const std::size_t last = count - 2;
  // Of 4 tabs, closing 1 while 3 is active gives 2; closing 3 while it is active also gives 2, the
  // new last.
  std::size_t next = active > closed ? active - 1 : active == closed ? std::min(closed, last) : active;
  return std::min(next, last);
}

}  // namespace zarnu::engine
