/*
 * Builds grouping queries over a relation and reads the one-column form back into GroupRow values.
 * group_by_sql_ordered holds the SQL for one key, and the other one-key functions go through it,
 * so its columns k, n and v must stay in step with the parsing in group_by_ordered.
 * group_by_two_sql stands apart and only returns text. The relation is inserted as it is given,
 * while column names are quoted here.
 */
#include "view/value_counts.hpp"

#include <charconv>

#include "engine/agg.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::view {

std::string group_by_sql_ordered(std::string_view relation, std::string_view column,
                                 const std::optional<std::string>& measure, std::string_view agg,
                                 std::optional<std::uint64_t> limit, bool by_key) {
  const std::string v = engine::agg_expr(agg, measure);
  // The key follows each of these as the last tie-break: counts a 3, b 5, c 3 come out as b, a, c.
  // The limit applies after the ordering, so by_key keeps the first keys and not the largest
  // groups.
  const std::string_view order = by_key ? "k" : v == engine::AGG_NONE ? "n DESC" : "v DESC NULLS LAST, n DESC";
  // GROUP BY 1 refers to the coalesced key, which is what merges NULL with empty text.
  return engine::fill_in("SELECT coalesce({}, '') AS k, count(*) AS n, {} AS v FROM {} GROUP BY 1 ORDER BY {}, k{}",
                 {engine::quote_ident(column), v, relation, order, limit ? " LIMIT " + std::to_string(*limit) : ""});
}

std::string group_by_sql(std::string_view relation, std::string_view column, const std::optional<std::string>& measure,
                         std::string_view agg, std::optional<std::uint64_t> limit) {
  return group_by_sql_ordered(relation, column, measure, agg, limit, false);
}

std::string group_by_two_sql(std::string_view relation, std::string_view first, std::string_view second,
                             const std::optional<std::string>& measure, std::string_view agg) {
  const std::string a = engine::quote_ident(first), b = engine::quote_ident(second);
  std::string v = engine::agg_expr(agg, measure);
  // Without an aggregate the value column still needs an expression, so the row count fills it.
  if (v == engine::AGG_NONE) v = "count(*)";
  // Grouping goes by position because each alias repeats its source column's name, and a bare name
  // could mean the cell before coalesce.
  return engine::fill_in(
      "SELECT coalesce({}, '') AS {}, coalesce({}, '') AS {}, {} AS value FROM {} GROUP BY 1, 2 ORDER BY 1, 2",
      {a, a, b, b, v, relation});
}

// The limit is not optional here, and 0 becomes LIMIT 0, which gives an empty list.
std::expected<std::vector<GroupRow>, Failure> group_by_ordered(engine::Connection& con, std::string_view relation,
                                                               std::string_view column,
                                                               const std::optional<std::string>& measure,
                                                               std::string_view agg, std::uint64_t limit, bool by_key) {
  auto rows = con.fetch(group_by_sql_ordered(relation, column, measure, agg, limit, by_key));
  ZARNU_PROPAGATE(rows);
  std::vector<GroupRow> out;
  out.reserve(rows->size());
  for (auto& row : rows->cells) {
    // Exactly k, n and v are expected. An unreadable count fails the whole call, since a group
    // without its count has no meaning.
    if (row.size() != 3 || !row[1]) return std::unexpected(other_failure("The value counts could not be read."));
    GroupRow g{row[0].value_or(""), 0, std::nullopt};
    if (std::from_chars(row[1]->data(), row[1]->data() + row[1]->size(), g.count).ec != std::errc())
      return std::unexpected(other_failure("The value counts could not be read."));
    // A NULL aggregate, or one that does not parse as a number, leaves the value unset and keeps
    // the group.
    if (row[2]) {
      double d = 0;
      auto [end, ec] = std::from_chars(row[2]->data(), row[2]->data() + row[2]->size(), d);
      // The engine writes infinities and NaN as words, which from_chars reads too.
      if (ec == std::errc()) g.value = d;
    }
    out.push_back(std::move(g));
  }
  return out;
}

std::expected<std::vector<GroupRow>, Failure> group_by(engine::Connection& con, std::string_view relation,
                                                       std::string_view column,
                                                       const std::optional<std::string>& measure, std::string_view agg,
                                                       std::uint64_t limit) {
  return group_by_ordered(con, relation, column, measure, agg, limit, false);
}

}  // namespace zarnu::view
