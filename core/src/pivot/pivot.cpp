#include "pivot/pivot.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <utility>

#include "engine/agg.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::pivot {
namespace {

// The measure's raw text as the inner relation carries it; the aggregate reads it there.
constexpr std::string_view MEASURE = "__pv_m";

std::string kept(std::uint64_t limit) {
  // One more than the limit tells whether labels were cut.
  return limit == std::numeric_limits<std::uint64_t>::max() ? std::to_string(limit) : std::to_string(limit + 1);
}

struct Total {
  std::string label;
  std::optional<double> value;
  std::uint64_t rows = 0;
};

// Busiest first, then byte order, as the statement ranks them; then the cut.
bool rank(std::vector<Total>& list, std::uint64_t limit) {
  std::sort(list.begin(), list.end(), [](const Total& a, const Total& b) {
    return a.rows != b.rows ? a.rows > b.rows : a.label < b.label;
  });
  if (list.size() <= limit) return false;
  list.resize(limit);
  return true;
}

Failure unreadable() {
  return other_failure("The pivot could not be read.");
}

}  // namespace

std::string pivot_sql(std::string_view relation, std::string_view row_col, std::string_view col_col,
                      const std::optional<std::string>& measure, std::string_view agg, std::uint64_t row_limit,
                      std::uint64_t col_limit) {
  const std::string value = engine::agg_expr(agg, measure ? std::optional<std::string>(MEASURE) : std::nullopt);
  const std::string carried =
      measure ? engine::fill_in(", {} AS {}", {engine::quote_ident(*measure), MEASURE}) : std::string();
  const std::string inner = engine::fill_in("SELECT coalesce({}, '') AS __pv_r, coalesce({}, '') AS __pv_c{} FROM {}",
                                            {engine::quote_ident(row_col), engine::quote_ident(col_col), carried,
                                             relation});
  // The grouped rows are read three times (ranking both label lists, then the kept rows): materialised once.
  return engine::fill_in(
      "WITH __pv_g AS MATERIALIZED (SELECT __pv_r, __pv_c, GROUPING(__pv_r) AS __pv_gr, GROUPING(__pv_c) AS __pv_gc, "
      "{} AS __pv_v, count(*) AS __pv_n FROM ({}) __pv_t "
      "GROUP BY GROUPING SETS ((__pv_r, __pv_c), (__pv_r), (__pv_c), ())), "
      "__pv_rk AS (SELECT __pv_r FROM __pv_g WHERE __pv_gr = 0 AND __pv_gc = 1 ORDER BY __pv_n DESC, __pv_r LIMIT {}), "
      "__pv_ck AS (SELECT __pv_c FROM __pv_g WHERE __pv_gr = 1 AND __pv_gc = 0 ORDER BY __pv_n DESC, __pv_c LIMIT {}) "
      "SELECT __pv_r, __pv_c, __pv_gr, __pv_gc, __pv_v, __pv_n FROM __pv_g "
      "WHERE (__pv_gr = 1 OR __pv_r IN (SELECT __pv_r FROM __pv_rk)) "
      "AND (__pv_gc = 1 OR __pv_c IN (SELECT __pv_c FROM __pv_ck))",
      {value, inner, kept(row_limit), kept(col_limit)});
}

std::expected<Pivot, Failure> pivot(engine::Connection& con, std::string_view relation, std::string_view row_col,
                                    std::string_view col_col, const std::optional<std::string>& measure,
                                    std::string_view agg, std::uint64_t row_limit, std::uint64_t col_limit) {
  const bool counting = engine::agg_expr(agg, measure) == engine::AGG_NONE;
  auto got = con.fetch(pivot_sql(relation, row_col, col_col, measure, agg, row_limit, col_limit));
  ZARNU_PROPAGATE(got);

  std::map<std::pair<std::string, std::string>, std::optional<double>> cells;
  std::vector<Total> row_list, col_list;
  Pivot out;
  for (auto& row : got->cells) {
    if (row.size() != 6 || !row[2] || !row[3] || !row[5]) return std::unexpected(unreadable());
    int gr = 0, gc = 0;
    std::uint64_t n = 0;
    const auto number = [](const std::string& text, auto& into) {
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
      return ec == std::errc() && end == text.data() + text.size();
    };
    if (!number(*row[2], gr) || !number(*row[3], gc) || !number(*row[5], n)) return std::unexpected(unreadable());
    std::optional<double> v;
    if (counting) {
      v = static_cast<double>(n);
    } else if (row[4]) {
      double d = 0;
      // The engine writes infinities and NaN as words, which from_chars reads too.
      if (!number(*row[4], d)) return std::unexpected(unreadable());
      v = d;
    }
    std::string r = row[0].value_or(""), c = row[1].value_or("");
    if (gr == 0 && gc == 0)
      cells.emplace(std::pair(std::move(r), std::move(c)), v);
    else if (gr == 0 && gc == 1)
      row_list.push_back({std::move(r), v, n});
    else if (gr == 1 && gc == 0)
      col_list.push_back({std::move(c), v, n});
    else
      out.grand = v;
  }

  out.more_rows = rank(row_list, row_limit);
  out.more_cols = rank(col_list, col_limit);
  for (Total& t : col_list) {
    out.cols.push_back(std::move(t.label));
    out.col_totals.push_back(t.value);
  }
  for (Total& t : row_list) {
    std::vector<std::optional<double>> line;
    line.reserve(out.cols.size());
    for (const std::string& c : out.cols) {
      auto at = cells.find(std::pair(t.label, c));
      line.push_back(at == cells.end() ? std::nullopt : at->second);
    }
    out.cells.push_back(std::move(line));
    out.rows.push_back(std::move(t.label));
    out.row_totals.push_back(t.value);
  }
  return out;
}

}  // namespace zarnu::pivot
