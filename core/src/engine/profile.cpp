/*
 * Computes a column's statistics and its histogram with one query each, both reading numbers
 * through money_expr so that they agree on what a number is. profile builds a select list and
 * reads the single row back by position, so the order of the items and the indexes must change
 * together. histogram lets the engine number and count the bins, then adds the empty ones itself.
 * Cells arrive as text and number_of parses them.
 */
#include "engine/profile.hpp"

#include <charconv>
#include <cmath>

#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

Failure unreadable() {
  return other_failure("The column's statistics could not be read.");
}

// The whole text must parse: "12abc" gives nothing, and so do NULL and a number outside the range
// of T.
template <class T>
std::optional<T> number_of(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  T value{};
  const char* end = cell->data() + cell->size();
  auto [at, ec] = std::from_chars(cell->data(), end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

std::expected<Profile, Failure> profile(Connection& con, std::string_view relation, std::string_view column) {
  const std::string c = quote_ident(column);
  const std::string nb = fill_in("{} IS NOT NULL AND {} <> ''", {c, c});
  const std::string num = money_expr(column);
  std::string items;
  const auto item = [&](std::string text) { items += (items.empty() ? "" : ", ") + text; };
  item("count(*)");
  item(fill_in("count(*) FILTER (WHERE {} IS NULL OR {} = '')", {c, c}));
  // count(DISTINCT) passes over NULL, so coalesce is what makes NULL count, as the same value as
  // the empty text.
  item(fill_in("count(DISTINCT coalesce({}, ''))", {c}));
  item(fill_in("count(*) FILTER (WHERE {} AND {} IS NULL)", {nb, num}));
  for (const char* f : {"min", "max", "avg", "sum"}) item(fill_in("{}({})", {f, num}));
  item(fill_in("min({}) FILTER (WHERE {})", {c, nb}));
  item(fill_in("max({}) FILTER (WHERE {})", {c, nb}));
  item(fill_in("count(*) FILTER (WHERE {} AND TRY_CAST({} AS TIMESTAMP) IS NULL)", {nb, c}));
  item(fill_in("count(*) FILTER (WHERE {} IS NOT NULL AND {} <> floor({}))", {num, num, num}));
  item(fill_in("stddev_samp({})", {num}));
  for (const char* q : {"0.05", "0.25", "0.5", "0.75", "0.95"}) item(fill_in("quantile_cont({}, {})", {num, q}));
  for (const char* f : {"min", "max", "avg"}) item(fill_in("{}(length({})) FILTER (WHERE {})", {f, c, nb}));

  auto rows = con.fetch(fill_in("SELECT {} FROM {}", {items, relation}));
  ZARNU_PROPAGATE(rows);
  // The 21 items in order: four counts (0 to 3), four number aggregates (4 to 7), two text bounds
  // (8, 9), two more counts (10, 11), the deviation (12), five quantiles (13 to 17) and three
  // lengths (18 to 20).
  if (rows->size() != 1 || rows->cells[0].size() != 21) return std::unexpected(unreadable());
  const auto& r = rows->cells[0];
  const auto count = [&](std::size_t i) -> std::optional<std::uint64_t> { return number_of<std::uint64_t>(r[i]); };
  const auto real = [&](std::size_t i) { return number_of<double>(r[i]); };
  const auto all = count(0), blanks = count(1), distinct = count(2), non_numeric = count(3), not_dates = count(10),
             fractional = count(11);
  // A count is never NULL, so a missing one means the row was misread. The other aggregates may be
  // NULL, as the deviation is for a single number, and simply stay absent.
  if (!all || !blanks || !distinct || !non_numeric || !not_dates || !fractional)
    return std::unexpected(unreadable());

  Profile p;
  p.count = *all;
  p.blanks = *blanks;
  p.distinct = *distinct;
  p.non_numeric = *non_numeric;
  p.min = real(4);
  p.max = real(5);
  p.avg = real(6);
  p.sum = real(7);
  p.min_text = r[8];
  p.max_text = r[9];
  p.stddev = real(12);
  p.p05 = real(13);
  p.p25 = real(14);
  p.p50 = real(15);
  p.p75 = real(16);
  p.p95 = real(17);
  p.len_min = number_of<std::uint32_t>(r[18]);
  p.len_max = number_of<std::uint32_t>(r[19]);
  p.len_avg = real(20);
  // In a column of blanks alone the counts of misfits are all 0, which would pass it as numeric;
  // this keeps the flags false.
  const bool some = p.blanks < p.count;
  p.all_numeric = some && p.non_numeric == 0;
  p.all_dates = some && *not_dates == 0 && p.non_numeric != 0;
  p.all_whole = p.all_numeric && *fractional == 0;
  return p;
}

std::string plain_decimal(double x) {
  // Fixed notation without a precision is the shortest that reads back as the same float; 1e308 is 309 digits.
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

std::expected<std::vector<Bin>, Failure> histogram(Connection& con, std::string_view relation,
                                                   std::string_view column, std::uint32_t n, double lo, double hi) {
  std::vector<Bin> bins;
  // Written as a negation so that a NaN bound, which compares false with everything, also ends
  // here.
  if (n == 0 || !(lo < hi)) return bins;
  const double w = (hi - lo) / n;
  // A span wider than the largest float has no width to write.
  if (!std::isfinite(w) || !std::isfinite(lo) || w <= 0) return bins;
  const std::string num = money_expr(column);
  // With lo 0, hi 10 and n 5 the width is 2: the number 7 falls in bin 3, and 10 would give bin 5
  // but least brings it back to 4.
  auto rows = con.fetch(fill_in(
      "SELECT b, count(*) FROM ( SELECT least(floor(({} - {}) / {}), {}) AS b FROM {} WHERE {} IS NOT NULL ) "
      "GROUP BY b ORDER BY b",
      {num, plain_decimal(lo), plain_decimal(w), std::to_string(n - 1), relation, num}));
  ZARNU_PROPAGATE(rows);
  // GROUP BY returns no row for an empty bin, so each count starts at 0.
  std::vector<std::uint64_t> counts(n, 0);
  for (const auto& row : rows->cells) {
    if (row.size() != 2) return std::unexpected(unreadable());
    // floor yields a floating value whose text may carry a point, so the bin number is read as a
    // double.
    const auto b = number_of<double>(row[0]);
    const auto c = number_of<std::uint64_t>(row[1]);
    if (!b || !c) continue;
    // Guards the index below: a number under lo gets a negative bin and is left out.
    if (!(*b >= 0) || *b >= n) continue;
    counts[static_cast<std::size_t>(*b)] += *c;
  }
  bins.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) bins.push_back(Bin{lo + i * w, lo + (i + 1) * w, counts[i]});
  return bins;
}

}  // namespace zarnu::engine
