#pragma once

// The headline facts of a column summary: label and value pairs such as "median" and "middle half", chosen by
// the column's kind from its statistics alone.

#include <string>
#include <vector>

#include "engine/profile.hpp"
#include "insight/col_kind.hpp"

namespace zarnu::insight {

struct Headline {
  std::string label;
  std::string value;
  bool operator==(const Headline&) const = default;
};

// "rows" first, then the kind's facts; a fact whose statistic is missing shows MISSING, a range only when both its
// ends exist.
std::vector<Headline> headlines(const engine::Profile& profile, ColKind kind);

}  // namespace zarnu::insight
