#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zarnu::engine {

// The column transforms as SQL. Each takes the expression x of a column's current value (VARCHAR) and returns
// the expression around it; values are inlined as literals. Words that choose a form compare exactly.

// A replace step: the whole cell or every occurrence, with or without letter case.
std::string replace_sql(std::string_view x, std::string_view find, std::string_view with, bool match_case, bool whole);

// The text with a backslash before each of \ . + * ? ( ) | [ ] { } ^ $ -, so a pattern matches it literally.
std::string regex_escape(std::string_view text);

// A standardize step: each (from, to) pair in order, pairs that change nothing left out, the first pair of a
// repeated from winning.
std::string standardize_sql(std::string_view x, const std::vector<std::tuple<std::string, std::string>>& map);

// A clean step by its how word; an unknown word gives title case.
std::string clean_sql(std::string_view x, std::string_view how);

// The twelve blank characters trim cuts, as chr() calls joined by " || ".
std::string blank_set();

// A to_number step: blanks and numbers kept, money text read as its number, anything else the bad value.
std::string to_number_sql(std::string_view x, std::string_view bad);

}  // namespace zarnu::engine
