/*
 * Turns an aggregate word and a measure column into an SQL expression, copying the word into it
 * only after an exact match.
 */
#include "engine/agg.hpp"

#include "engine/connection.hpp"
#include "engine/money.hpp"

namespace zarnu::engine {

std::string agg_expr(std::string_view word, const std::optional<std::string>& measure) {
  if (!measure) return std::string(AGG_NONE);
  const std::string n = money_expr(*measure);
  if (word == "sum" || word == "avg" || word == "min" || word == "max") return std::string(word) + "(" + n + ")";
  if (word == "median") return "TRY_CAST(median(" + n + ") AS DOUBLE)";
  if (word == "stddev") return "TRY_CAST(stddev_samp(" + n + ") AS DOUBLE)";
  // nullif turns empty text into NULL, which count(DISTINCT) skips: 'a', '', 'a' gives 1.
  if (word == "distinct") return "TRY_CAST(count(DISTINCT nullif(" + quote_ident(*measure) + ", '')) AS DOUBLE)";
  return std::string(AGG_NONE);
}

}  // namespace zarnu::engine
