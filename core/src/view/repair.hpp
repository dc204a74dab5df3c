#pragma once

// Turns rejected lines back into steps: each line is cut into fields as one CSV record, fitted to the table's
// width, and given back as add_column steps holding the surplus values (on exactly the recovered rows) followed
// by one add_rows step. Pure functions: nothing is read or recorded here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/op.hpp"

namespace zarnu::view {

// A rejected line: its line number in the file and the whole record as the store keeps it.
using RejectedLine = std::pair<std::uint64_t, std::string>;

// The fields of the line's first CSV record (comma, double quotes, a doubled quote for one). A line holding no
// record, or one whose quoted field never closes, is one field: the whole line.
std::vector<std::string> split_line(std::string_view line);

// The line's fields padded with empty texts to the width; cut to it unless the surplus is kept.
std::vector<std::string> repair_row(std::string_view line, std::size_t width, bool keep_extra);

// The steps that bring the lines back after every row of the view: an add_column step "column N" per surplus
// position that holds a value (N from 1; a name in use among the columns or `also_taken`, ignoring letter case,
// becomes "column N (2)", …), then one add_rows step. The recovered rows' ids follow the `first_added` rows the
// view already adds. Pass the view's computed columns as `also_taken`, so an earlier recovery's values stay.
std::vector<state::Op> repair_ops(std::span<const std::string> columns, std::span<const RejectedLine> lines,
                                  bool keep_extra, std::uint64_t first_added,
                                  std::span<const std::string> also_taken = {});

}  // namespace zarnu::view
