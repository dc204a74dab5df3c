#pragma once

// Requests that act on the sheet as a whole: a data rule, a chart the program picks, tidying the
// file, freezing, a totals row, finding or fixing bad values, colouring and number formats. One
// ordered table of steps decides which of them a request is; the first step that applies writes
// its fields. Pure apart from the record it fills.

#include <string_view>

#include "hints/hints.hpp"

namespace zarnu::hints {

// True when the request was read as one of these actions and written into the record; false
// leaves the record as it was.
bool sheet_action(std::string_view request, std::string_view lower, Hints& hints);

}  // namespace zarnu::hints
