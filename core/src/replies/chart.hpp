#pragma once

// The reply of `pick_chart`: one chart for the interface to draw and the sentence that explains it, or null.

#include <optional>
#include <string>

#include "replies/records.hpp"

namespace zarnu::replies {

struct ChartOut {
  std::string col;
  std::optional<std::string> measure;
  std::string agg;
  std::string kind;
  std::optional<std::string> split;
  std::string why;
  static constexpr auto fields =
      std::make_tuple(field("col", &ChartOut::col), field("measure", &ChartOut::measure), field("agg", &ChartOut::agg),
                      field("kind", &ChartOut::kind), field("split", &ChartOut::split), field("why", &ChartOut::why));
};

}  // namespace zarnu::replies
