/*
 * Reads a query's first cell as a 64-bit integer or says in a sentence why it cannot. The overload
 * taking SQL only fetches; the one taking rows makes the checks.
 */
#include "engine/one_integer.hpp"
#include "text/propagate.hpp"

#include <charconv>

namespace zarnu::engine {

std::expected<std::int64_t, std::string> one_integer(Connection& con, std::string_view sql) {
  auto rows = con.query(sql);
  ZARNU_PROPAGATE(rows);
  return one_integer(*rows);
}

std::expected<std::int64_t, std::string> one_integer(const Rows& rows) {
  if (rows.empty() || rows.names.empty()) return std::unexpected("The query returned no row");
  const auto& cell = rows.cells.front().front();
  if (!cell) return std::unexpected("The query returned no number");
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
  // The whole cell must be used up: "12.0" stops at the point and fails, as does a number beyond
  // 64 bits.
  if (error != std::errc() || end != cell->data() + cell->size())
    return std::unexpected("The query returned " + *cell + ", which is not a whole number");
  return value;
}

}  // namespace zarnu::engine
