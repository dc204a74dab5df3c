#pragma once

// The reply of `column_totals`: the status line's totals of one column. A missing sum or average is written null.

#include <cstdint>
#include <optional>

#include "replies/records.hpp"

namespace zarnu::replies {

struct TotalsOut {
  std::uint64_t count = 0, numeric = 0;
  std::optional<double> sum, avg;
  static constexpr auto fields = std::make_tuple(field("count", &TotalsOut::count), field("numeric", &TotalsOut::numeric),
                                                 field("sum", &TotalsOut::sum), field("avg", &TotalsOut::avg));
};

}  // namespace zarnu::replies
