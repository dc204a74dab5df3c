#include "engine/money.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::engine {

std::string money_sql(std::string_view x) {
  const std::string bare = fill_in(R"(regexp_replace({}, '[$€£¥₹\s]', '', 'g'))", {x});
  const std::string plain = fill_in(
      R"(CASE WHEN regexp_matches({}, '^\(?-?[0-9]{1,3}(,[0-9]{3})+(\.[0-9]+)?\)?$') THEN replace({}, ',', '') ELSE {} END)",
      {bare, bare, bare});
  return fill_in(
      R"(CASE WHEN regexp_matches({}, '^\(.*\)$') THEN '-' || regexp_replace(regexp_replace({}, '^\(', ''), '\)$', '') ELSE {} END)",
      {plain, plain, plain});
}

std::string money_expr(std::string_view column) {
  const std::string q = quote_ident(column);
  return fill_in("coalesce(TRY_CAST({} AS DOUBLE), TRY_CAST({} AS DOUBLE))", {q, money_sql(q)});
}

std::string signed_amount_expr(std::string_view debit, std::string_view credit) {
  return fill_in("COALESCE(TRY_CAST({} AS DOUBLE), 0) - COALESCE(TRY_CAST({} AS DOUBLE), 0)",
                 {money_sql(quote_ident(credit)), money_sql(quote_ident(debit))});
}

}  // namespace zarnu::engine
