#pragma once

// Queries that only pick and order the rows of the view, read back as filter and sort steps the user can see and
// undo. Anything outside that family is none and stays a table answer. Pure text functions, never failing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// Filters in the order of the conditions, then at most one sort; none unless the whole query is understood.
std::optional<std::vector<Intent>> view_ops_from_sql(std::string_view sql, const Schema& schema);

// The column the left side of a comparison names: a quoted identifier, a name, or one found inside TRY_CAST.
std::optional<std::string> column_in(std::string_view left, const Schema& schema);

// The value of the right side: a single-quoted string unescaped, or a number as written.
std::optional<std::string> literal(std::string_view right);

}  // namespace zarnu::nl
