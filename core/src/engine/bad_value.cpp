/*
 * Writes SQL conditions that are true for values that do not fit a given kind. bad_on picks the
 * test by the kind's word and joins it to a non-blank check, so that empty and missing values do
 * not count as bad except under text_blank.
 */
#include "engine/bad_value.hpp"

#include "engine/connection.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"

namespace zarnu::engine {
namespace {

std::string text_test(std::string_view x, std::string_view nn, std::string_view ph, std::string_view tail) {
  // The outer parentheses hold tail too, so an OR added there cannot escape into the caller's
  // condition.
  return fill_in(
      "(({} AND (regexp_matches({}, '^[0-9]+$') OR regexp_matches({}, '^[^a-zA-Z0-9]+$') OR {} OR {} <> "
      "trim({}))){})",
      {nn, x, x, ph, x, x, tail});
}

}  // namespace

std::string ip_match(std::string_view x) {
  // IPV4_PATTERN is unanchored, so ^ and $ make it cover the whole text.
  const std::string v4 = "'^" + std::string(IPV4_PATTERN) + "$'";
  return fill_in(
      "(regexp_matches({}, {}) OR (regexp_matches({}, '^[0-9a-fA-F:]{2,39}$') AND regexp_matches({}, ':') AND NOT "
      "regexp_matches({}, ':::')))",
      {x, v4, x, x, x});
}

std::string email_match(std::string_view x) {
  return fill_in(R"(regexp_matches({}, '^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$'))", {x});
}

std::string uuid_match(std::string_view x) {
  return fill_in("regexp_matches({}, '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$')",
                 {x});
}

std::string bad_on(std::string_view x, std::string_view kind) {
  const std::string nn = fill_in("{} IS NOT NULL AND {} <> ''", {x, x});
  const std::string ph = fill_in("lower({}) IN ({})", {x, PLACEHOLDER_LIST});
  // This result is a bare AND chain; wrap it before negating it.
  if (kind == "ip") return fill_in("{} AND NOT ({})", {nn, ip_match(x)});
  if (kind == "email") return fill_in("{} AND NOT {}", {nn, email_match(x)});
  if (kind == "uuid") return fill_in("{} AND NOT {}", {nn, uuid_match(x)});
  if (kind == "number") {
    return fill_in("{} AND {} IS NULL", {nn, number_reading(x)});
  }
  if (kind == "date") return fill_in("{} AND TRY_CAST({} AS TIMESTAMP) IS NULL", {nn, x});
  if (kind == "text") return text_test(x, nn, ph, "");
  if (kind == "text_blank") return text_test(x, nn, ph, fill_in(" OR ({} IS NULL OR {} = '')", {x, x}));
  // Unlike the text kind, the general test accepts digits only: 123 passes here and is bad for
  // text.
  return fill_in("({} AND (regexp_matches({}, '^[^a-zA-Z0-9]+$') OR {} OR {} <> trim({})))", {nn, x, ph, x, x});
}

std::string bad_condition(std::string_view column, std::string_view kind) {
  return bad_on(quote_ident(column), kind);
}

}  // namespace zarnu::engine
