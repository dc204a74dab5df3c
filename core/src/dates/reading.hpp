#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarnu::dates {

// Whether the text is one of the two ways of reading slashed dates: "dmy" or "mdy".
bool reading_ok(std::string_view reading);

// The 27 input patterns tried, in order, when cells are read as dates. Any reading
// other than "mdy" puts the day first.
const std::vector<std::string>& candidates(std::string_view reading);

// The pattern as a SQL string literal.
std::string pattern_sql(std::string_view pattern);

// The candidates of a reading as one list literal.
std::string candidate_sql(std::string_view reading);

// The expression that rewrites the dates of `expr` in `pattern`; other cells stay as they are.
std::string format_sql(std::string_view expr, std::string_view reading, std::string_view pattern);

}  // namespace zarnu::dates
