#pragma once

// Reading and mending what the model wrote before anything runs it: the statement cut out of prose or a fence,
// the marker lines, STARTS WITH and ENDS WITH as function calls, the names of converted columns kept, and the
// projection items a GROUP BY error names taken out. Text only: nothing here fails or runs SQL, and every test
// is on the text as written, so a ";" or a keyword inside a quoted literal counts like any other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::llm {

// A marker line ("-- CANNOT ANSWER: ..." or "-- DESCRIBE"), one statement ending in ";", or the empty text.
std::string clean_sql(std::string_view reply);
// The question of a "-- ASK:" reply, when it has one.
std::optional<std::string> clarifying(std::string_view reply);
// The reason of a "-- CANNOT ANSWER:" reply, in any case, possibly empty.
std::optional<std::string> refusal_reason(std::string_view reply);
bool wants_description(std::string_view reply);

// x STARTS WITH 'a' as starts_with(x, 'a'), and the same for ENDS WITH.
std::string repair_sql(std::string_view sql);

// A statement's first SELECT cut into what precedes its items, the items, and the rest from its FROM on.
struct Projection {
  std::string head;  // up to and including "SELECT "
  std::vector<std::string> items;
  std::string rest;  // from "FROM " on; empty when there is none
};
// Commas and FROM inside quotes and parentheses are passed over.
std::optional<Projection> split_projection(std::string_view sql);

// Each item TRY_CAST("x" AS DOUBLE) named "x", so the answer keeps the column's name.
std::string keep_names(std::string_view sql);

// The column a "must appear in the GROUP BY clause" error names.
std::optional<std::string> ungrouped_column(std::string_view error);
// The statement without the items that use the column outside an aggregate; none when that leaves no item or
// changes nothing. The tests are plain substring tests.
std::optional<std::string> ungroup(std::string_view sql, std::string_view column);

}  // namespace zarnu::llm
