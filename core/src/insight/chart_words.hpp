#pragma once

// Which charts fit a column's summary and the one sentence that says why a chart was chosen. Pure: the same
// inputs always give the same words.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "insight/col_kind.hpp"

namespace zarnu::insight {

// How far apart the group values lie, as a share of the largest: (largest - smallest) / largest. None for fewer
// than two values, a value that is not finite, or a largest value of zero or below.
std::optional<double> spread(std::span<const double> values);

// The chart kinds the summary panel may offer instead, in the order offered.
std::vector<std::string> options(ColKind kind, std::uint64_t distinct, bool measure, bool bins);

// The sentence that explains the chart word; the lollipop's names the spread with one decimal.
std::string why(std::string_view chart, ColKind kind, std::optional<double> spread);

// The kind's label in the summary panel: "WHOLE NUMBER", "NUMBER", ...
std::string_view kind_label(ColKind kind);

}  // namespace zarnu::insight
