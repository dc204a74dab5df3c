#pragma once

// The column kinds and the stray counts a load's first scan asks for, exactly as column_kinds_in and
// anomaly_counts_in answer them, from fewer reads of the relation: one statement per batch of columns over its
// first rows, then one over the whole relation that counts, for each column, only what those rows foretell the
// answers will read, and (seldom) one more over the columns whose whole counts read something else. Most of a
// column check's time is its casts and patterns over every value, so each is counted once for both answers.
// Nothing is kept between calls; the first failing statement ends the call with the engine's failure (an
// interrupted statement gives the cancelled kind); no columns at all touch nothing.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_kinds.hpp"
#include "engine/connection.hpp"

namespace zarnu::engine {

struct ColumnChecks {
  ColumnKinds kinds;             // of kinds_of
  std::vector<NumCount> strays;  // of strays_of, in its order
};

// The kinds of `kinds_of` (none decided when it is empty) and the stray counts of `strays_of` over `relation`.
std::expected<ColumnChecks, Failure> column_checks_in(Connection& con, const std::vector<std::string>& kinds_of,
                                                      const std::vector<std::string>& strays_of,
                                                      std::string_view relation);

}  // namespace zarnu::engine
