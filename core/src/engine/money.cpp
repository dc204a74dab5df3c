#include "engine/money.hpp"

#include "engine/connection.hpp"
#include "engine/sql_template.hpp"
#include "engine/text_functions.hpp"

namespace zarnu::engine {

// An engine function: the three regular expressions it replaces were bound and run on every page of a view
// that carries the reading, and on every row a sort by a text column reads.
std::string money_sql(std::string_view x) {
  return fill_in("{}({})", {MONEY_TEXT_FUNCTION, x});
}

std::string number_reading(std::string_view x) {
  const std::string r = fill_in("coalesce(TRY_CAST({} AS DOUBLE), TRY_CAST({} AS DOUBLE))", {x, money_sql(x)});
  return fill_in("CASE WHEN isfinite({}) THEN {} END", {r, r});
}

std::string number_screen(std::string_view x) {
  // Written as one range test or the other, which the engine can push into a scan; chr(128) is U+0080, the first
  // text whose first byte is past ASCII.
  return fill_in("(({} < ':' OR {} >= chr(128)) AND {} <> '')", {x, x, x});
}

std::string screened_number_reading(std::string_view x) {
  return fill_in("CASE WHEN {} THEN {} END", {number_screen(x), number_reading(x)});
}

std::string money_expr(std::string_view column) {
  return number_reading(quote_ident(column));
}

std::string signed_amount_expr(std::string_view debit, std::string_view credit) {
  return fill_in("COALESCE(TRY_CAST({} AS DOUBLE), 0) - COALESCE(TRY_CAST({} AS DOUBLE), 0)",
                 {money_sql(quote_ident(credit)), money_sql(quote_ident(debit))});
}

std::string money_plain_sql(std::string_view x) {
  const std::string bare = fill_in("regexp_replace({}, '[$€£¥₹\\s]', '', 'g')", {x});
  const std::string plain = fill_in(
      "CASE WHEN regexp_matches({}, '^\\(?-?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]+)?\\)?$') THEN replace({}, ',', '') ELSE {} END",
      {bare, bare, bare});
  return fill_in(
      "CASE WHEN regexp_matches({}, '^\\(.*\\)$') THEN '-' || regexp_replace(regexp_replace({}, '^\\(', ''), '\\)$', '') "
      "ELSE {} END",
      {plain, plain, plain});
}

std::string signed_amount_plain(std::string_view debit, std::string_view credit) {
  return fill_in("COALESCE(TRY_CAST({} AS DOUBLE), 0) - COALESCE(TRY_CAST({} AS DOUBLE), 0)",
                 {money_plain_sql(quote_ident(credit)), money_plain_sql(quote_ident(debit))});
}

}  // namespace zarnu::engine
