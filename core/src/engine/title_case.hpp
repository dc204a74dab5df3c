#pragma once

#include <duckdb.h>

#include <string>
#include <string_view>

namespace zarnu::engine {

// The name of the engine function that title-cases text already in lower case.
inline constexpr std::string_view TITLE_CASE_FUNCTION = "zarnu_title_case";

// Lower-cased text with the first character of the text and every character after a separator (space, - ' ’ / .
// and line feed) upper-cased; the rest stays as it is.
std::string title_case_lowered(std::string_view lowered);
// The same, appended to out.
void title_case_into(std::string_view lowered, std::string& out);

// Makes TITLE_CASE_FUNCTION known to every connection of the connection's database; false when the engine refused.
bool register_title_case(duckdb_connection con);

}  // namespace zarnu::engine
