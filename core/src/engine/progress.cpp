/*
 * Turns a load's running figures into a capped percentage and a rough phrase for the time left,
 * with no state kept between calls.
 */
#include "engine/progress.hpp"

#include <algorithm>
#include <cmath>

namespace zarnu::engine {

int read_progress(double done, double total) {
  // Written this way round, the test also turns away a NaN total.
  if (!(total > 0)) return 0;
  double percent = std::clamp(done / total * 100.0, 0.0, 99.0);
  return static_cast<int>(percent);
}

std::string eta_words(double elapsed, double total) {
  if (total < 10) return "";
  double left = total - elapsed;
  if (left <= 5) return "almost done";
  if (left < 60) return "under a minute";
  long minutes = std::max(std::lround(left / 60), 1L);
  return std::to_string(minutes) + " min left";
}

}  // namespace zarnu::engine
