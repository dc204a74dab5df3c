#pragma once

// Looking a value up in a snapshot of another tab: the snapshot's reserved column names and the scalar subquery
// a formula uses. The snapshot's columns carry positional names only, so no name of the tab the formula runs in
// can bind to one of them and the key always means that tab's own row.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarnu::combine {

// The column holding each snapshot row's position in the other tab's view.
inline constexpr std::string_view LOOKUP_POS = "__zarnu_pos";

// The name of the other tab's visible column number n (from 1) inside a lookup snapshot: "__zl_{n}".
std::string lookup_column(std::size_t n);

// "(SELECT min_by(t.{take}, t.__zarnu_pos)          FROM {reader} t          WHERE t.{match} = {key})": the take
// column of the first row, in the other view's order, whose match column equals the current row's key; NULL
// when none does. The three names are quoted here.
std::string lookup_sql(std::string_view reader, std::string_view match_column, std::string_view take_column,
                       std::string_view key_column);

}  // namespace zarnu::combine
