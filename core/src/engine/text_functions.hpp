#pragma once

#include <duckdb.h>

#include <string>
#include <string_view>

// Two text transforms of view SQL as engine functions: written as regular expressions they took most of a page's
// time to bind and run. Each returns NULL for NULL.
namespace zarnu::engine {

// zarnu_title_case(lowered): the first character of the text and every character after a separator (space, - ' ’ /
// . and line feed) upper-cased as the engine's upper() does, the rest as it stands.
inline constexpr std::string_view TITLE_CASE_FUNCTION = "zarnu_title_case";
std::string title_case_lowered(std::string_view lowered);

// zarnu_money_text(text): the money reading (see money_sql).
inline constexpr std::string_view MONEY_TEXT_FUNCTION = "zarnu_money_text";
std::string money_text(std::string_view text);

// Makes both functions known to every connection of the connection's database; false when the engine refused.
bool register_text_functions(duckdb_connection con);

}  // namespace zarnu::engine
