#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarnu::engine {

// The pieces of a split column, cut on the separator taken literally; position i counts from 0. A piece that
// does not exist, or a NULL source, reads as empty text.

// Piece i of the source expression.
std::string split_expr_of(std::string_view source, std::string_view sep, std::size_t i);
// Pieces i onwards, joined again by the separator: the last column of a split.
std::string split_rest_of(std::string_view source, std::string_view sep, std::size_t i);
// Piece i of a column by its name.
std::string split_expr(std::string_view column, std::string_view sep, std::size_t i);

}  // namespace zarnu::engine
