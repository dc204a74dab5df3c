/*
 * Counts the relation first and refuses it if it is too large, then streams its rows in view order
 * into memory, passing on the first engine failure.
 */
#include "neardupes/rows.hpp"

#include "engine/sql_template.hpp"

namespace zarnu::neardupes {

std::string too_many_rows(std::uint64_t rows) {
  return "This is " + std::to_string(rows) + " rows, more than can be compared at once (" + std::to_string(MOST_ROWS) +
         "). Narrow it with a filter first.";
}

std::expected<std::vector<Row>, Failure> read_rows(engine::Connection& con, std::string_view relation,
                                                   std::string_view order, std::span<const std::string> columns) {
  auto counted = con.fetch(engine::fill_in("SELECT count(*) FROM {}", {std::string(relation)}));
  if (!counted) return std::unexpected(std::move(counted.error()));
  const std::optional<std::string> cell = counted->scalar();
  const std::uint64_t total = cell ? std::stoull(*cell) : 0;
  if (total > MOST_ROWS) return std::unexpected(Failure(Failure::Kind::too_large, too_many_rows(total)));

  // Each item brings its own leading comma, so the list can follow __rid directly, even when it is
  // empty.
  std::string items;
  for (const std::string& c : columns) items += ", CAST(" + engine::quote_ident(c) + " AS VARCHAR)";
  const std::string by(order);
  // The order column is result column 0, the row id column 1, and the chosen cells start at column
  // 2, which the reads below depend on.
  auto stream = con.stream(engine::fill_in("SELECT {}, __rid{} FROM {} ORDER BY {}", {by, items, std::string(relation), by}));
  if (!stream) return std::unexpected(std::move(stream.error()));
  std::vector<Row> rows;
  rows.reserve(total);
  while (true) {
    auto n = stream->next();
    if (!n) return std::unexpected(std::move(n.error()));
    // A batch of zero rows marks the end of the stream.
    if (*n == 0) break;
    for (std::size_t r = 0; r < *n; ++r) {
      Row& row = rows.emplace_back();
      row.pos = static_cast<std::uint64_t>(stream->integer(r, 0).value_or(0));
      row.rid = static_cast<std::uint64_t>(stream->integer(r, 1).value_or(0));
      row.values.reserve(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto value = stream->cell(r, c + 2);
        // NULL becomes the empty text, so the search cannot tell it from an empty cell.
        row.values.emplace_back(value ? *value : std::string_view());
      }
    }
  }
  return rows;
}

}  // namespace zarnu::neardupes
