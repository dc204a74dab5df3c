#pragma once

// 'what percentage of orders are from Canada' answered without any model: one read-only query over the current
// view (the table named view) giving the share of its rows that meet the request's one condition, in percent
// to two decimals, NULL when the view has no rows. The condition is the view compiler's own, so its names and
// literals are quoted as everywhere else.

#include <optional>
#include <string>
#include <string_view>

#include "nl/schema.hpp"

namespace zarnu::hints {

// None unless the request asks for a share and names one column of the file and a value.
std::optional<std::string> percent_sql(std::string_view request, const nl::Schema& schema);

}  // namespace zarnu::hints
