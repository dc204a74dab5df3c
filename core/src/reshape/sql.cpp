/*
 * Builds the one SELECT that computes a reshape. select_sql asks column_names first, so only a
 * request that passed its checks reaches the builders, which then take names by position and look
 * up summaries without testing them. Column names go in quoted, while the source text is pasted as
 * it stands.
 */
#include "engine/connection.hpp"
#include "engine/sql_template.hpp"
#include "reshape/reshape.hpp"
#include "reshape/words.hpp"
#include "text/propagate.hpp"

namespace zarnu::reshape {

namespace {

using engine::fill_in;
using engine::quote_ident;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// A summary as text: empty when nothing read as a number, a whole number below 1e15 without a point, anything
// else with six decimals less their trailing zeros and point.
std::string number_text(const std::string& agg) {
  // 12.0 gives "12"; 2.5 prints as "2.500000" and trims to "2.5". The point stops the first trim
  // from eating zeros of the whole part, and the 1e15 bound keeps the cast within BIGINT.
  return fill_in(
      "CASE WHEN {} IS NULL THEN '' WHEN {} = floor({}) AND abs({}) < 1e15 THEN CAST(CAST({} AS BIGINT) AS VARCHAR) "
      "ELSE rtrim(rtrim(printf('%.6f', {}), '0'), '.') END",
      {agg, agg, agg, agg, agg, agg});
}

std::string group_sql(std::string_view src, const Reshape::Group& g, const std::vector<std::string>& names) {
  std::vector<std::string> items;
  // A null key becomes empty text, so null and empty keys fall into one group.
  for (const auto& c : g.by) items.push_back(fill_in("coalesce({}, '') AS {}", {quote_ident(c), quote_ident(c)}));
  // The names run keys, count, measures. With two keys the count is names[2] and the first measure
  // names[3].
  const std::size_t n = g.by.size();
  items.push_back("CAST(count(*) AS VARCHAR) AS " + quote_ident(names[n]));
  for (std::size_t j = 0; j < g.measures.size(); ++j) {
    const auto& [c, word] = g.measures[j];
    const Summary s = *summary_of(word);
    // The distinct count leaves out nulls and empty texts. For the others, text that is not a
    // number casts to null, which the aggregate skips.
    const std::string expr =
        s.aggregate.empty()
            ? fill_in("CAST(count(DISTINCT nullif({}, '')) AS VARCHAR)", {quote_ident(c)})
            : number_text(fill_in("{}(TRY_CAST({} AS DOUBLE))", {s.aggregate, quote_ident(c)}));
    items.push_back(expr + " AS " + quote_ident(names[n + 1 + j]));
  }
  std::string clause;
  // Without keys there is no GROUP BY, and the whole source gives one row. Two keys give "GROUP BY
  // 1, 2 ORDER BY 1, 2"; positions make it group on the coalesced output.
  if (n > 0) {
    std::vector<std::string> positions;
    for (std::size_t i = 1; i <= n; ++i) positions.push_back(std::to_string(i));
    clause = fill_in(" GROUP BY {} ORDER BY {}", {joined(positions), joined(positions)});
  }
  return fill_in("SELECT {} FROM {}{}", {joined(items), src, clause});
}

std::string unpivot_sql(std::string_view src, const Reshape::Unpivot& u, const std::vector<std::string>& names) {
  const std::size_t k = u.ids.size();
  const std::string N = quote_ident(names[k]);
  const std::string V = quote_ident(names[k + 1]);
  std::vector<std::string> ids;
  for (const auto& c : u.ids) ids.push_back(quote_ident(c));
  const std::string output = k > 0 ? fill_in("{}, {}, {}", {joined(ids), N, V}) : fill_in("{}, {}", {N, V});
  std::vector<std::string> inner, turned, order;
  for (const auto& c : u.ids) inner.push_back(fill_in("CAST({} AS VARCHAR) AS {}", {quote_ident(c), quote_ident(c)}));
  // Casting to text lets columns of different types share the one value column. Each name is also
  // kept as a literal, because the sort compares it with the former names held as data.
  for (const auto& c : u.values) {
    inner.push_back(fill_in("CAST({} AS VARCHAR) AS {}", {quote_ident(c), quote_ident(c)}));
    turned.push_back(quote_ident(c));
    order.push_back(engine::quote_literal(c));
  }
  // Trimming makes a value of spaces count as blank, along with null and empty.
  const std::string blank = u.skip_blank ? fill_in(" WHERE nullif(trim({}), '') IS NOT NULL", {V}) : "";
  // __o numbers the source rows before they are split, and only the sort uses it. With values q1
  // and q2, row 1 gives its q1 and q2 lines, then row 2 its own.
  return fill_in(
      "SELECT {} FROM (SELECT {}, __o FROM (SELECT row_number() OVER () AS __o, {} FROM {}) UNPIVOT INCLUDE NULLS "
      "({} FOR {} IN ({}))){} ORDER BY __o, list_position([{}], {})",
      {output, output, joined(inner), src, V, N, joined(turned), blank, joined(order), N});
}

}  // namespace

std::expected<std::string, std::string> select_sql(std::string_view src, std::span<const std::string> cols,
                                                   const Reshape& shape) {
  auto names = column_names(cols, shape);
  ZARNU_PROPAGATE(names);
  if (const auto* g = std::get_if<Reshape::Group>(&shape.kind)) return group_sql(src, *g, *names);
  return unpivot_sql(src, std::get<Reshape::Unpivot>(shape.kind), *names);
}

}  // namespace zarnu::reshape
