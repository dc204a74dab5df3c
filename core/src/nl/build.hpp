#pragma once

// The one place where an action key and its slot values become a typed intent. Every column is resolved against
// the open file and every word checked against a fixed vocabulary; a failure is one sentence for the user saying
// what to supply. Pure: the wording of the request is never read and nothing changes.

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// The keys that open a panel of the interface; each builds an open intent.
inline constexpr std::array<std::string_view, 22> panel_keys = {
    "sql",       "scan",        "stack",       "batch",        "notes",        "compare",     "rejects",   "delrows",
    "similar",   "groupby",     "unpivot",     "xsearch",      "quality",      "timeline",    "splitfile", "matchfile",
    "neardupes", "recipe_save", "certificate", "session_save", "session_open", "recipe_apply"};

bool is_panel_key(std::string_view key);

// The chart kinds that compare two columns, so a chart of one of them needs a split.
inline constexpr std::array<std::string_view, 10> two_column_kinds = {
    "sankey",      "heatmap",     "treemap",     "full-bar",       "sunburst",
    "stacked-bar", "grouped-bar", "full-column", "stacked-column", "grouped-column"};

// The intent for the key and its values in slot order, or the sentence that says what is wrong. The key is
// matched exactly; a value list may end early, and a missing value is told apart from an empty one.
std::expected<Intent, std::string> build(std::string_view key, std::span<const std::string> values,
                                         const Schema& schema);

}  // namespace zarnu::nl
