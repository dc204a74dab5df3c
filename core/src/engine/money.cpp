#include "engine/money.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::engine {

// The signs and white space go first; the commas of the shape 1,234,567 are dropped by replacing them with
// nothing only when the text has that shape; then an amount in parentheses becomes negative. Each wrap names the
// text it works on as few times as it can: the reading is bound and run on every page of a view that carries it.
std::string money_sql(std::string_view x) {
  const std::string bare = fill_in(R"(regexp_replace({}, '[$€£¥₹\s]', '', 'g'))", {x});
  const std::string plain = fill_in(
      R"(replace({}, ',', CASE WHEN regexp_matches({}, '^\(?-?[0-9]{1,3}(,[0-9]{3})+(\.[0-9]+)?\)?$') THEN '' ELSE ',' END))",
      {bare, bare});
  return fill_in(R"(regexp_replace({}, '^\((.*)\)$', '-\1'))", {plain});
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
