#pragma once

#include <duckdb.h>

#include <string>
#include <string_view>

// Two text transforms of view SQL as engine functions: written as regular expressions they took most of a page's
// time to bind and run. Each returns NULL for NULL. And two tests on a text's bytes that a scan of every cell runs.
namespace zarnu::engine {

// zarnu_title_case(lowered): the first character of the text and every character after a separator (space, - ' ’ /
// . and line feed) upper-cased as the engine's upper() does, the rest as it stands.
inline constexpr std::string_view TITLE_CASE_FUNCTION = "zarnu_title_case";
std::string title_case_lowered(std::string_view lowered);

// zarnu_money_text(text): the money reading (see money_sql).
inline constexpr std::string_view MONEY_TEXT_FUNCTION = "zarnu_money_text";
std::string money_text(std::string_view text);

// zarnu_identifier_shape(text): whether the text holds what every common identifier shape needs (see
// redact::PII_PATTERN): six bytes at least, and then thirteen or more, an "@", a "-" in eleven bytes or more, a "+"
// in ten or more, or three dots in seven or more. NULL for NULL. One look at each byte, where the same test in SQL
// was six or seven functions over every cell.
inline constexpr std::string_view IDENTIFIER_SHAPE_FUNCTION = "zarnu_identifier_shape";
bool identifier_shape(std::string_view text);

// zarnu_formula_start(text): whether the text's first byte is one a formula can start with or hide behind: none
// (the empty text), a control or a blank (up to " "), "+", "-", "=", "@" or DEL. NULL for NULL. The formula guard of
// a delimited export asks it of every cell before any pattern, where eleven comparisons in SQL did the same.
inline constexpr std::string_view FORMULA_START_FUNCTION = "zarnu_formula_start";
bool formula_start(std::string_view text);

// Makes the functions known to every connection of the connection's database; false when the engine refused.
bool register_text_functions(duckdb_connection con);

}  // namespace zarnu::engine
