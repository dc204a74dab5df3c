/*
 * Computes column totals by sending one aggregate query over a relation and reading its single row
 * of text cells back as numbers. Columns are read through money_expr, while relation enters the
 * SQL as it stands and must already be valid there. Query failures are passed on, and a result
 * without rows becomes a failure of its own.
 */
#include "engine/totals.hpp"

#include <array>
#include <charconv>

#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

template <class T>
std::optional<T> number_of(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  T value{};
  const char* end = cell->data() + cell->size();
  auto [at, ec] = std::from_chars(cell->data(), end, value);
  // The whole cell must be a number: "12abc" stops at the a and gives nothing, as does a value out
  // of range.
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

std::uint64_t count_of(const std::optional<std::string>& cell) {
  const auto n = number_of<std::int64_t>(cell);
  // An absent, unreadable or negative count reads as 0.
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

Failure no_row() {
  return other_failure("The totals could not be read.");
}

}  // namespace

std::expected<Totals, Failure> column_totals(Connection& con, std::string_view relation, std::string_view column) {
  const std::string c = quote_ident(column);
  const std::string num = money_expr(column);
  // Count, sum and average share one expression and all skip NULL, so they cover the same rows.
  // The first count looks at the raw column and can be higher.
  auto rows = con.fetch(fill_in(
      "SELECT count(*) FILTER (WHERE {} IS NOT NULL AND {} <> ''),          count({}), sum({}), avg({}) FROM {}",
      {c, c, num, num, num, relation}));
  ZARNU_PROPAGATE(rows);
  if (rows->empty()) return std::unexpected(no_row());
  const auto& row = rows->cells.front();
  const auto at = [&](std::size_t i) -> const std::optional<std::string>& {
    // Static because the lambda returns a reference, which must outlive the call.
    static const std::optional<std::string> none;
    return i < row.size() ? row[i] : none;
  };
  return Totals{count_of(at(0)), count_of(at(1)), number_of<double>(at(2)), number_of<double>(at(3))};
}

// The word goes into SQL unquoted, so only these four spellings get through; anything else, "SUM"
// included, becomes "sum". The returned view points at a literal, not at the argument.
std::string_view totals_agg(std::string_view agg) {
  static constexpr std::array<std::string_view, 4> WORDS = {"sum", "avg", "min", "max"};
  for (std::string_view w : WORDS)
    if (agg == w) return w;
  return "sum";
}

std::expected<std::vector<std::optional<double>>, Failure> totals_row(Connection& con, std::string_view relation,
                                                                      std::span<const std::string> columns,
                                                                      std::string_view agg) {
  std::vector<std::optional<double>> out;
  // An empty select list would not be valid SQL.
  if (columns.empty()) return out;
  const std::string_view word = totals_agg(agg);
  std::string items;
  // The cast gives every aggregate the same result type.
  for (const std::string& col : columns)
    items += (items.empty() ? "" : ", ") + fill_in("{}({})::DOUBLE", {word, money_expr(col)});
  // Inserted text is not scanned again, so a column name containing "{}" cannot take the
  // relation's place.
  auto rows = con.fetch(fill_in("SELECT {} FROM {}", {items, relation}));
  ZARNU_PROPAGATE(rows);
  if (rows->empty()) return std::unexpected(no_row());
  const auto& row = rows->cells.front();
  out.reserve(columns.size());
  // One entry per column in the order asked; a NULL total stays an empty entry, so positions still
  // match.
  for (std::size_t i = 0; i < columns.size(); ++i) out.push_back(i < row.size() ? number_of<double>(row[i]) : std::nullopt);
  return out;
}

}  // namespace zarnu::engine
