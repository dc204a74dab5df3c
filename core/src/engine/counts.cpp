/*
 * Builds one SELECT from the given items and relation, runs it, and turns its single row into
 * integers in item order. Items and relation go in as raw SQL, so callers must have quoted the
 * names in them.
 */
#include "engine/counts.hpp"

#include <charconv>

#include "engine/sql_template.hpp"

namespace zarnu::engine {

// The IS NOT NULL test makes a NULL cell give false instead of NULL.
std::string non_blank(std::string_view q) {
  return fill_in("{} IS NOT NULL AND {} <> ''", {q, q});
}

std::int64_t count_at(const std::vector<std::optional<std::string>>& row, std::size_t at) {
  if (at >= row.size() || !row[at]) return 0;
  const std::string& text = *row[at];
  // The whole text must be a number in range: 12 gives 12, 12a gives 0.
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() ? n : 0;
}

std::expected<std::vector<std::int64_t>, Failure> count_row(Connection& con, const std::vector<std::string>& items,
                                                            std::string_view relation) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) sql += ", ";
    sql += items[i];
  }
  sql += " FROM ";
  sql += relation;
  auto rows = con.fetch(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->size() != 1) return std::unexpected(other_failure("the count query gave no single row of counts"));
  std::vector<std::int64_t> counts(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) counts[i] = count_at(rows->cells[0], i);
  return counts;
}

}  // namespace zarnu::engine
