#pragma once

// A new column's SQL expression told back in short English: the shapes the derived-column readers write get a
// fixed phrase naming the column; any other expression is shown with its SQL noise taken out. Pure, never fails.

#include <string>
#include <string_view>

namespace zarnu::nl {

std::string readable_expr(std::string_view expr);

// The column words inside a wrapped reference: TRY_CAST(trim("order_date") AS DATE) gives "order date".
std::string inner_col(std::string_view wrapped);

}  // namespace zarnu::nl
