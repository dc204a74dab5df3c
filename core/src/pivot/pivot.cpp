#include "pivot/pivot.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <functional>
#include <string>
#include <unordered_map>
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

// The place given to a label that was cut.
constexpr std::uint32_t CUT = std::numeric_limits<std::uint32_t>::max();

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The labels of one side as they are read: each numbered when first seen, its total once its row comes.
class Labels {
 public:
  std::uint32_t number(std::string_view label) {
    auto at = numbers_.find(label);
    if (at != numbers_.end()) return at->second;
    const auto n = static_cast<std::uint32_t>(list_.size());
    list_.push_back({std::string(label), std::nullopt, 0, false});
    numbers_.emplace(list_.back().label, n);
    return n;
  }
  void total(std::string_view label, std::optional<double> value, std::uint64_t rows) {
    Label& l = list_[number(label)];
    l.value = value;
    l.rows = rows;
    l.totalled = true;
  }
  // Busiest first, then byte order, as the statement ranks them; then the cut. Fills the kept labels and their
  // totals, and gives each first-seen number its place among them (CUT for a label not kept).
  std::vector<std::uint32_t> ranked(std::uint64_t limit, std::vector<std::string>& labels,
                                    std::vector<std::optional<double>>& totals, bool& more) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 0; n < list_.size(); ++n)
      if (list_[n].totalled) order.push_back(n);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Label &x = list_[a], &y = list_[b];
      return x.rows != y.rows ? x.rows > y.rows : x.label < y.label;
    });
    more = order.size() > limit;
    if (more) order.resize(limit);
    std::vector<std::uint32_t> at(list_.size(), CUT);
    for (std::uint32_t place = 0; place < order.size(); ++place) {
      Label& l = list_[order[place]];
      at[order[place]] = place;
      labels.push_back(std::move(l.label));
      totals.push_back(l.value);
    }
    return at;
  }

 private:
  struct Label {
    std::string label;
    std::optional<double> value;
    std::uint64_t rows = 0;
    bool totalled = false;
  };
  std::vector<Label> list_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> numbers_;
};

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
  // The grouped rows are read several times (ranking both label lists, then the kept rows): materialised once.
  // Totals are kept for one label past each limit, which tells that labels were cut; cells only for the labels
  // within it, so every cell read is one the caller keeps. The aggregate comes as the engine's shortest text.
  return engine::fill_in(
      "WITH __pv_g AS MATERIALIZED (SELECT __pv_r, __pv_c, GROUPING(__pv_r) AS __pv_gr, GROUPING(__pv_c) AS __pv_gc, "
      "{} AS __pv_v, count(*) AS __pv_n FROM ({}) __pv_t "
      "GROUP BY GROUPING SETS ((__pv_r, __pv_c), (__pv_r), (__pv_c), ())), "
      "__pv_rk AS (SELECT __pv_r FROM __pv_g WHERE __pv_gr = 0 AND __pv_gc = 1 ORDER BY __pv_n DESC, __pv_r LIMIT {}), "
      "__pv_ck AS (SELECT __pv_c FROM __pv_g WHERE __pv_gr = 1 AND __pv_gc = 0 ORDER BY __pv_n DESC, __pv_c LIMIT {}), "
      "__pv_rc AS (SELECT __pv_r FROM __pv_g WHERE __pv_gr = 0 AND __pv_gc = 1 ORDER BY __pv_n DESC, __pv_r LIMIT {}), "
      "__pv_cc AS (SELECT __pv_c FROM __pv_g WHERE __pv_gr = 1 AND __pv_gc = 0 ORDER BY __pv_n DESC, __pv_c LIMIT {}) "
      "SELECT __pv_r, __pv_c, __pv_gr, __pv_gc, CAST(__pv_v AS VARCHAR) AS __pv_v, __pv_n FROM __pv_g "
      "WHERE (__pv_gr = 1 OR __pv_gc = 1) AND (__pv_gr = 1 OR __pv_r IN (SELECT __pv_r FROM __pv_rk)) "
      "AND (__pv_gc = 1 OR __pv_c IN (SELECT __pv_c FROM __pv_ck)) "
      "UNION ALL SELECT __pv_r, __pv_c, __pv_gr, __pv_gc, CAST(__pv_v AS VARCHAR), __pv_n FROM __pv_g "
      "WHERE __pv_gr = 0 AND __pv_gc = 0 AND __pv_r IN (SELECT __pv_r FROM __pv_rc) "
      "AND __pv_c IN (SELECT __pv_c FROM __pv_cc)",
      {value, inner, kept(row_limit), kept(col_limit), std::to_string(row_limit), std::to_string(col_limit)});
}

std::expected<SparsePivot, Failure> sparse_pivot(engine::Connection& con, std::string_view relation,
                                                 std::string_view row_col, std::string_view col_col,
                                                 const std::optional<std::string>& measure, std::string_view agg,
                                                 std::uint64_t row_limit, std::uint64_t col_limit,
                                                 std::uint64_t most_cells) {
  const bool counting = engine::agg_expr(agg, measure) == engine::AGG_NONE;
  auto stream = con.stream(pivot_sql(relation, row_col, col_col, measure, agg, row_limit, col_limit));
  ZARNU_PROPAGATE(stream);
  if (stream->columns() != 6) return std::unexpected(unreadable());

  // Labels get a number as they first come, cell or total; the ranking renumbers them once all are read.
  Labels row_labels, col_labels;
  std::vector<Cell> cells;
  std::uint64_t filled = 0;
  std::optional<double> grand;
  while (true) {
    auto count = stream->next();
    ZARNU_PROPAGATE(count);
    if (*count == 0) break;
    for (std::size_t i = 0; i < *count; ++i) {
      const auto gr = stream->integer(i, 2), gc = stream->integer(i, 3), n = stream->integer(i, 5);
      if (!gr || !gc || !n || *n < 0) return std::unexpected(unreadable());
      std::optional<double> v;
      if (counting) {
        v = static_cast<double>(*n);
      } else if (const auto text = stream->cell(i, 4)) {
        double d = 0;
        // The engine writes infinities and NaN as words, which from_chars reads too.
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), d);
        if (ec != std::errc() || end != text->data() + text->size()) return std::unexpected(unreadable());
        v = d;
      }
      const std::string_view r = stream->cell(i, 0).value_or(""), c = stream->cell(i, 1).value_or("");
      const auto rows = static_cast<std::uint64_t>(*n);
      if (*gr == 0 && *gc == 0) {
        if (!v) continue;
        ++filled;
        if (filled > most_cells) continue;  // counted for the refusal, no longer kept
        cells.push_back({row_labels.number(r), col_labels.number(c), *v});
      } else if (*gr == 0) {
        row_labels.total(r, v, rows);
      } else if (*gc == 0) {
        col_labels.total(c, v, rows);
      } else {
        grand = v;
      }
    }
  }
  if (filled > most_cells)
    return std::unexpected(Failure{Failure::Kind::too_large,
                                   "This pivot has " + std::to_string(filled) +
                                       " filled cells, more than can be saved at once (" +
                                       std::to_string(most_cells) + "). Narrow it with a filter first."});

  SparsePivot out;
  out.grand = grand;
  const std::vector<std::uint32_t> row_at = row_labels.ranked(row_limit, out.rows, out.row_totals, out.more_rows);
  const std::vector<std::uint32_t> col_at = col_labels.ranked(col_limit, out.cols, out.col_totals, out.more_cols);
  std::size_t kept_cells = 0;
  for (const Cell& cell : cells) {
    const std::uint32_t r = row_at[cell.row], c = col_at[cell.col];
    if (r == CUT || c == CUT) continue;
    cells[kept_cells++] = {r, c, cell.value};
  }
  cells.resize(kept_cells);
  std::sort(cells.begin(), cells.end(),
            [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  out.cells = std::move(cells);
  return out;
}

std::expected<Pivot, Failure> pivot(engine::Connection& con, std::string_view relation, std::string_view row_col,
                                    std::string_view col_col, const std::optional<std::string>& measure,
                                    std::string_view agg, std::uint64_t row_limit, std::uint64_t col_limit) {
  auto sparse = sparse_pivot(con, relation, row_col, col_col, measure, agg, row_limit, col_limit,
                             std::numeric_limits<std::uint64_t>::max());
  ZARNU_PROPAGATE(sparse);
  Pivot out{std::move(sparse->rows),
            std::move(sparse->cols),
            {},
            std::move(sparse->row_totals),
            std::move(sparse->col_totals),
            sparse->grand,
            sparse->more_rows,
            sparse->more_cols};
  out.cells.assign(out.rows.size(), std::vector<std::optional<double>>(out.cols.size()));
  for (const Cell& cell : sparse->cells) out.cells[cell.row][cell.col] = cell.value;
  return out;
}

}  // namespace zarnu::pivot
