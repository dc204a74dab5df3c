#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarnu::engine {

// What agg_expr gives when there is nothing to aggregate; callers compare against it to tell counting only.
inline constexpr std::string_view AGG_NONE = "NULL";

// The aggregate of the measure for the word (sum, avg, min, max, median, stddev, distinct; exact words), over
// the measure read as a number (money text included); distinct counts the raw non-blank texts. AGG_NONE
// without a measure or for any other word.
std::string agg_expr(std::string_view word, const std::optional<std::string>& measure);

}  // namespace zarnu::engine
