/*
 * Only assembles SQL text; running the query, and any failure in it, stays with the caller.
 */
#include "combine/lookup.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::combine {

std::string lookup_column(std::size_t n) {
  return "__zl_" + std::to_string(n);
}

std::string lookup_sql(std::string_view reader, std::string_view match_column, std::string_view take_column,
                       std::string_view key_column) {
  // min_by is an aggregate, so duplicate keys still give one value. The reader goes in unquoted
  // and must already be valid after FROM.
  return engine::fill_in("(SELECT min_by(t.{}, t.{})          FROM {} t          WHERE t.{} = {})",
                         {engine::quote_ident(take_column), LOOKUP_POS, reader, engine::quote_ident(match_column),
                          engine::quote_ident(key_column)});
}

}  // namespace zarnu::combine
