#pragma once

// Formulas as text: the identifier rewriter that prepares a computed column's SQL before it is stored and binds
// it when the view is built, the numeric and money readings it writes, and the renaming of a file's columns when
// a recipe is applied. Nothing here refuses a formula; the SQL guard has judged it before.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// The longest value a computed cell may hold: past it a page of the view would grow without bound.
inline constexpr std::uint64_t MAX_CELL_BYTES = 1 << 20;
inline constexpr const char* CELL_TOO_LONG = "That would make a value longer than a cell can hold (1 MB).";

// Answers an identifier's text (without quotes) with its replacement, or nothing to leave it as written.
using IdentFn = std::function<std::optional<std::string>(std::string_view)>;

// Walks SQL text, string literals untouched, and lets the callback replace identifiers. A name followed by "("
// is a function name and is always kept. bind false (preparing a formula) keeps quoted identifiers, anything
// just inside TRY_CAST( or replace(, and a name before IS or compared with ''; bind true (building the view)
// replaces every quoted or bare identifier the callback answers. Replacements are not walked again.
std::string rewrite_idents(std::string_view text, bool bind, const IdentFn& callback);

// Whether the text written so far ends in a call that already wraps what follows.
bool already_cast(std::string_view output);
bool already_stripped(std::string_view output);

// The formula with every bare name of the set read as a number (TRY_CAST of the quoted name AS DOUBLE).
// Running it on its own output changes nothing.
std::string rewrite_expr(std::string_view text, const std::set<std::string>& numbers);

// Generated SQL with every money column read as its number, whether it was cast or named bare.
std::string fix_money(std::string_view sql, const std::set<std::string>& money);

// Gives columns of `data` new names, in one batch: `data` is then a view with the new names over the old view,
// kept under a name not used before in the database. The first pair of a repeated from wins; an empty map does
// nothing. Nothing is rolled back on failure.
std::expected<void, std::string> rename_columns(Connection& con,
                                                const std::vector<std::pair<std::string, std::string>>& map);

}  // namespace zarnu::engine
