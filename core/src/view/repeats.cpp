/*
 * Builds one grouped statement over the view's row SQL and reads a single number back. Each key
 * column is carried out of the base SQL under an internal alias, and the grouping runs on what the
 * view's own filters, deletions and de-duplications leave.
 */
#include "view/repeats.hpp"

#include <charconv>

#include "engine/sql_template.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::view {

// Each group adds its size less one: groups of 3, 1 and 2 rows give 2 + 0 + 1 = 3.
std::expected<std::uint64_t, Failure> repeats(engine::Connection& con, std::span<const std::string> cols,
                                              const state::View& view, std::span<const std::string> columns) {
  const std::vector<std::string> names =
      columns.empty() ? visible_cols(cols, view) : std::vector<std::string>(columns.begin(), columns.end());
  std::vector<ColumnValue> values;
  std::string keys;
  for (const std::string& name : names) {
    // As the de-duplication: a name with no value is no key.
    auto expr = plain_expr(name, cols, view, 0);
    if (!expr || !*expr) continue;
    // The prefix must differ from the "__dk" aliases, which rows_sql_with removes from its output.
    const std::string alias = "__nk" + std::to_string(values.size());
    values.push_back({alias, name, false, nullptr});
    keys += (keys.empty() ? "" : ", ") + engine::quote_ident(alias);
  }
  // With no key every row stands alone.
  if (values.empty()) return 0;
  auto rows = rows_sql_with(cols, view, {}, values);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  // GROUP BY puts NULL keys together, as the de-duplication's window does.
  auto counted = con.fetch(engine::fill_in(
      "SELECT coalesce(sum(n - 1), 0)::UBIGINT FROM (SELECT count(*) AS n FROM ({}) t GROUP BY {})", {*rows, keys}));
  if (!counted) return std::unexpected(std::move(counted.error()));
  // With no rows the sum is NULL and coalesce makes it 0, so an unreadable cell is a failure, not
  // an empty view.
  const std::optional<std::string> cell = counted->scalar();
  std::uint64_t n = 0;
  if (!cell || std::from_chars(cell->data(), cell->data() + cell->size(), n).ec != std::errc())
    return std::unexpected(other_failure("The row count could not be read."));
  return n;
}

}  // namespace zarnu::view
