/*
 * Draws a repeatable sample of a view into `__pick`, learns from it what the columns hold, and
 * picks a chart from those facts and the statistics they call for. `pick` drives the run in a
 * fixed order: row count, cut, sample, facts, statistics, decision. What follows the sample reads
 * `__pick` instead of the view, so the table must be filled before `facts` runs and dropped only
 * once the statistics are in. A failure from a statement or from the progress callback ends the
 * run.
 */
#include "chartpick/pick.hpp"

#include <charconv>
#include <cmath>

#include "chartpick/statistics.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::chartpick {
namespace {

using engine::fill_in;
using engine::quote_ident;

constexpr std::int64_t CATEGORY_LEAST = 2, CATEGORY_MOST = 30;
constexpr std::int64_t DATE_LEAST = 4, DATE_MOST = 200;
// Shares of the work: the sample reads the view, the rest reads only the sample.
constexpr std::uint32_t COUNT_DONE = 10, CUT_DONE = 20, SAMPLE_DONE = 60, FACTS_DONE = 65;

// A null cell, or one that does not start with a number, gives 0, because from_chars leaves `v`
// untouched when it fails. In `facts` that 0 lies below both LEAST bounds, so the column is
// dropped.
std::int64_t integer(const std::optional<std::string>& cell) {
  std::int64_t v = 0;
  if (cell) std::from_chars(cell->data(), cell->data() + cell->size(), v);
  return v;
}

// The default callback is an empty std::function, which would throw if called, so having none
// means go on.
std::expected<void, Failure> step(const Before& before, std::uint32_t from, std::uint32_t to) {
  if (before) return before(from, to);
  return {};
}

// The cut and the sample must share this exact expression: the sample compares its hashes with one
// the cut query found.
std::string hashed() {
  return fill_in("hash(__rid, {})", {std::to_string(SAMPLE_SEED)});
}

}  // namespace

// OFFSET counts from zero, so skipping 99,999 rows lands on the 100,000th, the last one to keep.
// With fewer rows the query returns nothing, which `pick` takes as the sign to search again
// without the bound.
std::string sample_cut_sql(std::string_view relation, std::optional<std::uint64_t> below) {
  const std::string where = below ? fill_in(" WHERE h < {}::UBIGINT", {std::to_string(*below)}) : "";
  return fill_in("SELECT h, __rid FROM (SELECT {} AS h, __rid FROM {}) s{} ORDER BY h, __rid LIMIT 1 OFFSET {}",
                 {hashed(), relation, where, std::to_string(SAMPLE_ROWS - 1)});
}

// For 1,000,000 rows the share is 0.12, so the bound is 0.12 times 2^64 and about 120,000 rows
// hash below it.
std::optional<std::uint64_t> cut_bound(std::uint64_t rows) {
  // Hashes spread evenly, so fewer than SAMPLE_ROWS below the bound is some 57 standard deviations away.
  const double share = 1.2 * static_cast<double>(SAMPLE_ROWS) / static_cast<double>(rows);
  // A share of 1 would scale to 2^64, one more than 64 bits can hold, and the cast would be
  // undefined.
  if (share >= 1) return std::nullopt;
  return static_cast<std::uint64_t>(std::ldexp(share, 64));
}

// The tie rule mirrors the cut's ORDER BY h, __rid: rows with the cut's own hash stay only up to
// its row id. Without a cut there is no WHERE and the whole relation is copied.
std::string sample_sql(std::string_view relation, const std::vector<std::string>& columns,
                       const std::optional<std::pair<std::string, std::string>>& cut) {
  std::string cols;
  for (const std::string& c : columns) cols += (cols.empty() ? "" : ", ") + quote_ident(c);
  std::string where;
  if (cut) {
    const std::string h = hashed();
    where = fill_in(" WHERE {} < {}::UBIGINT OR ({} = {}::UBIGINT AND __rid <= {})",
                    {h, cut->first, h, cut->first, cut->second});
  }
  return fill_in("CREATE OR REPLACE TEMP TABLE __pick AS SELECT {} FROM {}{}", {cols, relation, where});
}

// An id column is kept out of the measures and categories even when numeric, yet still joins the
// dates if it is one. A column both numeric and date lands in both lists.
Candidates candidates(const std::vector<std::string>& columns, const engine::ColumnKinds& kinds) {
  Candidates out;
  for (const std::string& c : columns) {
    const bool id = kinds.id_cols.contains(c);
    const bool numeric = kinds.number_cols.contains(c) || kinds.money_cols.contains(c) || kinds.mostly_cols.contains(c);
    const bool date = kinds.date_cols.contains(c);
    if (numeric && !id) out.measures.push_back(c);
    if (date) out.dates.push_back(c);
    if (!numeric && !date && !id) out.categories.push_back(c);
  }
  return out;
}

std::expected<Facts, Failure> facts(engine::Connection& con, const Candidates& found, const Before& before) {
  Facts out;
  out.measures = found.measures;
  ZARNU_PROPAGATE(step(before, SAMPLE_DONE, FACTS_DONE));
  if (!found.categories.empty()) {
    std::string items;
    for (const std::string& c : found.categories)
      items += (items.empty() ? "" : ", ") + fill_in("approx_count_distinct({})", {quote_ident(c)});
    auto got = con.fetch("SELECT " + items + " FROM __pick");
    ZARNU_PROPAGATE(got);
    if (got->size() != 1 || got->cells[0].size() != found.categories.size())
      return std::unexpected(other_failure("The sample's distinct counts could not be read."));
    for (std::size_t i = 0; i < found.categories.size(); ++i) {
      const std::int64_t n = integer(got->cells[0][i]);
      if (n >= CATEGORY_LEAST && n <= CATEGORY_MOST)
        out.categories.push_back(Category{found.categories[i], static_cast<std::uint64_t>(n)});
    }
  }
  for (const std::string& d : found.dates) {
    auto got = con.fetch(fill_in("SELECT approx_count_distinct({}) FROM __pick", {quote_ident(d)}));
    ZARNU_PROPAGATE(got);
    const std::int64_t n = got->empty() || got->cells[0].empty() ? 0 : integer(got->cells[0][0]);
    if (n >= DATE_LEAST && n <= DATE_MOST) out.dates.push_back(d);
  }
  return out;
}

std::expected<std::optional<ChartPick>, Failure> pick(engine::Connection& con, std::string_view relation,
                                                      const std::vector<std::string>& columns,
                                                      const engine::ColumnKinds& kinds,
                                                      const std::optional<std::string>& column,
                                                      const std::optional<std::string>& measure, bool split,
                                                      const Before& before) {
  if (columns.empty()) return std::nullopt;
  Request rq{column, measure, split};
  if (rq.column && rq.column->empty()) rq.column.reset();
  if (rq.measure && rq.measure->empty()) rq.measure.reset();

  ZARNU_PROPAGATE(step(before, 0, COUNT_DONE));
  auto rows = con.fetch(fill_in("SELECT count(*) FROM {}", {relation}));
  ZARNU_PROPAGATE(rows);
  const std::int64_t n = rows->empty() || rows->cells[0].empty() ? 0 : integer(rows->cells[0][0]);
  std::optional<std::pair<std::string, std::string>> cut;
  if (n > static_cast<std::int64_t>(SAMPLE_ROWS)) {
    ZARNU_PROPAGATE(step(before, COUNT_DONE, CUT_DONE));
    const auto bound = cut_bound(static_cast<std::uint64_t>(n));
    auto cut_row = con.fetch(sample_cut_sql(relation, bound));
    ZARNU_PROPAGATE(cut_row);
    // Too few below the bound: among all rows.
    if (cut_row->empty() && bound) {
      cut_row = con.fetch(sample_cut_sql(relation));
      ZARNU_PROPAGATE(cut_row);
    }
    if (!cut_row->empty() && cut_row->cells[0].size() == 2 && cut_row->cells[0][0] && cut_row->cells[0][1])
      cut.emplace(*cut_row->cells[0][0], *cut_row->cells[0][1]);
  }
  ZARNU_PROPAGATE(step(before, CUT_DONE, SAMPLE_DONE));
  ZARNU_PROPAGATE(con.run(sample_sql(relation, columns, cut)));

  auto f = facts(con, candidates(columns, kinds), before);
  ZARNU_PROPAGATE(f);
  const Needs wanted = needs(rq, *f);
  // Qualified because the parameter `measure` hides the function of that name.
  auto st = chartpick::measure(con, wanted, [&](std::size_t done, std::size_t of) {
    // Spreads the batches over 65 to 100 percent in whole numbers: the second of four spans 65 +
    // 35 * 1 / 4 = 73 to 65 + 35 * 2 / 4 = 82.
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(FACTS_DONE + (100 - FACTS_DONE) * i / of); };
    return step(before, at(done), at(done + 1));
  });
  ZARNU_PROPAGATE(st);
  auto chosen = choose(rq, *f, *st);
  (void)con.exec("DROP TABLE IF EXISTS __pick;");
  return chosen;
}

}  // namespace zarnu::chartpick
