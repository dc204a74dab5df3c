#pragma once

#include <string>
#include <string_view>

namespace zarnu::dates {

// The spreadsheet number format that shows dates the way the pattern writes them.
std::string excel_num_format(std::string_view pattern);

}  // namespace zarnu::dates
