#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/view.hpp"

namespace zarnu::view {

// The date pattern a column's values are written in after the view's transforms, so it can be sorted as dates:
// the newest date_format of the column, unless a later transform rewrote the column again. Nothing for a masked
// column: pass the view with the masks in force.
std::optional<std::string> date_format_of(std::string_view column, const state::View& view);

}  // namespace zarnu::view
