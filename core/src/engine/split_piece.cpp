/*
 * Builds SQL text for the pieces of a split; nothing is run here. The source goes in as it stands
 * and must already be valid SQL, which split_expr ensures by quoting the column name.
 */
#include "engine/split_piece.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::engine {

std::string split_expr_of(std::string_view source, std::string_view sep, std::size_t i) {
  // List positions count from 1 in the engine, so i = 0 asks for element 1.
  return fill_in("coalesce(list_extract(string_split({}, {}), {}), '')",
                 {source, quote_literal(sep), std::to_string(i + 1)});
}

std::string split_rest_of(std::string_view source, std::string_view sep, std::size_t i) {
  const std::string s = quote_literal(sep);
  // For 'a-b-c' cut on '-', i = 1 gives 'b-c'.
  return fill_in("coalesce(array_to_string(list_slice(string_split({}, {}), {}, 1000000), {}), '')",
                 {source, s, std::to_string(i + 1), s});
}

std::string split_expr(std::string_view column, std::string_view sep, std::size_t i) {
  return split_expr_of(quote_ident(column), sep, i);
}

}  // namespace zarnu::engine
