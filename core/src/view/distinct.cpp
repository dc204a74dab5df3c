/*
 * Finds the columns with few enough distinct values to serve as categories, and lists those
 * values. A cheap approximate count per column, taken over a fixed sample when the relation is
 * large, picks the columns worth a query of their own. Each one picked is then read exactly, and
 * the exact result decides whether it is kept.
 */
#include "view/distinct.hpp"

#include <charconv>

#include "engine/one_integer.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "view/sampling.hpp"

namespace zarnu::view {

// Needs at least one column, since an empty list leaves the SELECT without items; distinct_counts
// returns before that. The relation goes in as SQL text, unquoted, and must expose __rid, which
// drives the hash and breaks its ties.
std::string distinct_sample_sql(std::string_view relation, std::span<const std::string> columns) {
  std::string names;
  for (const std::string& c : columns) names += (names.empty() ? "" : ", ") + engine::quote_ident(c);
  // The engine's reservoir keeps different rows with different thread counts; the smallest hashes do not.
  return engine::fill_in("(SELECT {} FROM {} ORDER BY hash(__rid, {}), __rid LIMIT {}) s",
                         {names, relation, std::to_string(DISTINCT_SEED), std::to_string(DISTINCT_SAMPLE_ROWS)});
}

std::expected<std::vector<std::pair<std::string, std::uint64_t>>, Failure> distinct_counts(
    engine::Connection& con, std::string_view relation, std::span<const std::string> columns) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  if (columns.empty()) return out;
  // The count only decides whether to sample: a failed one reads all rows.
  auto rows = engine::one_integer(con, engine::fill_in("SELECT count(*) FROM {}", {relation}));
  const bool sample = rows && *rows > static_cast<std::int64_t>(DISTINCT_SAMPLE_ROWS);
  std::string items;
  for (const std::string& c : columns)
    items += (items.empty() ? "" : ", ") + engine::fill_in("approx_count_distinct({})", {engine::quote_ident(c)});
  auto got = con.fetch(engine::fill_in(
      "SELECT {} FROM {}", {items, sample ? distinct_sample_sql(relation, columns) : std::string(relation)}));
  ZARNU_PROPAGATE(got);
  if (got->size() != 1 || got->cells[0].size() != columns.size())
    return std::unexpected(other_failure("The distinct counts could not be read."));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::int64_t n = 0;
    const auto& cell = got->cells[0][i];
    // A NULL or unreadable count stays 0, which category_values then passes over as below 2.
    if (cell) std::from_chars(cell->data(), cell->data() + cell->size(), n);
    out.emplace_back(columns[i], n < 0 ? 0 : static_cast<std::uint64_t>(n));
  }
  return out;
}

// Case, spaces, hyphens and underscores are ignored, so "US-State" becomes "usstate" and gets 64,
// while "Country" gets 40. Only ASCII letters are folded.
std::uint64_t category_limit(std::string_view column) {
  std::string key;
  for (char c : column) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key == "state" || key == "usstate" || key == "statecode" || key == "usstatecode" ? 64 : 40;
}

std::expected<std::map<std::string, std::vector<std::string>>, Failure> category_values(
    engine::Connection& con, std::span<const std::string> columns, const std::set<std::string>& skip,
    std::uint64_t rows) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> candidates;
  for (const std::string& c : columns)
    if (!skip.contains(c) && c != "__rid") candidates.push_back(c);
  if (candidates.empty()) return out;
  const std::string relation = sample_blocks(rows);
  auto estimates = distinct_counts(con, relation, candidates);
  ZARNU_PROPAGATE(estimates);
  for (const auto& [column, estimate] : *estimates) {
    const std::uint64_t limit = category_limit(column);
    // The estimate may count the empty string, so a column holding "" and "a" can pass here with
    // 2; the exact read then finds one value and drops it.
    if (estimate < 2 || estimate > limit) continue;
    const std::string q = engine::quote_ident(column);
    // One row past the limit shows an overflow without reading further: at limit 40, a 41st value
    // means the column is left out, not cut short.
    auto got = con.fetch(engine::fill_in("SELECT DISTINCT {} FROM {} WHERE {} IS NOT NULL AND {} <> '' LIMIT {}",
                                         {q, relation, q, q, std::to_string(limit + 1)}));
    ZARNU_PROPAGATE(got);
    std::vector<std::string> values;
    for (const auto& row : got->cells)
      if (!row.empty() && row[0]) values.push_back(*row[0]);
    if (values.size() >= 2 && values.size() <= limit) out.emplace(column, std::move(values));
  }
  return out;
}

}  // namespace zarnu::view
