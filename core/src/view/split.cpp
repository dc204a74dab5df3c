/*
 * Runs the queries for splitting a column and for listing its values. split_parts and split_sample
 * read the view's own rows under the underlying column name, whereas split_values reads the export
 * query, where the column bears its shown name. Each call builds its SQL afresh and keeps nothing
 * between calls, so the caller passes the number of pieces to split_sample itself.
 */
#include "view/split.hpp"

#include <charconv>

#include "engine/split_piece.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "view/snapshot.hpp"

namespace zarnu::view {

std::expected<std::uint64_t, Failure> split_parts(engine::Connection& con, std::span<const std::string> cols,
                                                  const state::View& view, std::string_view column,
                                                  std::string_view sep) {
  if (sep.empty()) return 0;
  auto rows = view_sql(cols, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  // With "-" as separator, the cells "a-b-c" and "d" split into 3 and 1 pieces, and the answer is
  // 3.
  auto most = con.fetch(
      engine::fill_in("SELECT max(len(string_split({}, {}))) FROM ({}) t", {engine::quote_ident(column), engine::quote_literal(sep), *rows}));
  ZARNU_PROPAGATE(most);
  const auto cell = most->scalar();
  if (!cell) return 0;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), n);
  // The text must be a number to its very end; trailing characters count as a failure, not as a
  // shorter number.
  if (ec != std::errc() || end != cell->data() + cell->size())
    return std::unexpected(other_failure("The number of pieces could not be read."));
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<std::vector<std::vector<std::string>>, Failure> split_sample(
    engine::Connection& con, std::span<const std::string> cols, const state::View& view, std::string_view column,
    std::string_view sep, std::size_t parts, std::uint64_t limit) {
  if (parts == 0) return std::vector<std::vector<std::string>>{};
  auto rows = view_sql(cols, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  const std::string q = engine::quote_ident(column);
  std::string items;
  for (std::size_t i = 0; i < parts; ++i) {
    if (i) items += ", ";
    // Only the last item takes the remainder: with two parts, "a-b-c" gives "a" and "b-c". With
    // one part the single item is the rest from piece 0.
    items += i + 1 == parts ? engine::split_rest_of(q, sep, i) : engine::split_expr(column, sep, i);
  }
  // The column count given to str_rows must equal the number of items built above. Cells with
  // equally many pieces come in no fixed order, as nothing breaks the tie.
  return str_rows(con,
                  engine::fill_in("SELECT {} FROM ({}) t ORDER BY len(string_split({}, {})) DESC LIMIT {}",
                          {items, *rows, q, engine::quote_literal(sep), std::to_string(limit)}),
                  parts);
}

// Looks the column up through shown_as because export_select has already renamed it: a column a
// shown as b exists only as b in that query.
std::expected<std::vector<std::string>, Failure> split_values(engine::Connection& con, std::span<const std::string> cols,
                                                              const state::View& view, std::string_view column) {
  auto exported = export_sql(cols, view);
  if (!exported) return std::unexpected(other_failure(exported.error()));
  // NULL first: it reads as "", and the list stays in ascending order of the texts handed back.
  auto rows = str_rows(con,
                       engine::fill_in("SELECT DISTINCT CAST({} AS VARCHAR) FROM ({}) t ORDER BY 1 NULLS FIRST",
                               {engine::quote_ident(shown_as(column, view)), *exported}),
                       1);
  ZARNU_PROPAGATE(rows);
  std::vector<std::string> values;
  values.reserve(rows->size());
  for (auto& row : *rows) values.push_back(std::move(row[0]));
  return values;
}

}  // namespace zarnu::view
