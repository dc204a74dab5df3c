/*
 * Measures on `__pick` how much a category explains of a measure, how strongly two columns go
 * together and how steadily a monthly total moves. Each of the three has a builder that returns
 * its SQL, shared by the functions that run one statistic at a time and by `measure`, which packs
 * many into few statements. `__pick` must already exist on the connection. A missing value counts
 * as 0, while a failed statement ends the call with its failure.
 */
#include "chartpick/statistics.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::chartpick {
namespace {

using engine::fill_in;
using engine::quote_ident;

// Text without a leading number gives none, seen by `end` not having moved. NaN and infinity pass
// through as values, so value_or does not replace them.
std::optional<double> number(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  // The engine writes NaN and infinities as words that from_chars does not read.
  char* end = nullptr;
  const double v = std::strtod(cell->c_str(), &end);
  if (end == cell->c_str()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> count(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), v);
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

std::expected<double, Failure> one_value(engine::Connection& con, const std::string& sql) {
  auto got = con.fetch(sql);
  ZARNU_PROPAGATE(got);
  if (got->empty() || got->cells[0].empty()) return 0.0;
  return number(got->cells[0][0]).value_or(0.0);
}

}  // namespace

std::string num(std::string_view measure) {
  return engine::money_expr(measure);
}

// Divides the spread between the group means, weighted by group size, by the total spread. Groups
// {1, 3} and {5, 7} have means 2 and 6 around 4, so 16 / 20 = 0.8. NULLIF and COALESCE turn a
// constant measure, whose total spread is 0, into 0 instead of a division by zero.
std::string effect_sql(std::string_view category, std::string_view measure) {
  const std::string g = quote_ident(category), x = num(measure);
  return fill_in(
      "WITH v AS (SELECT {} AS g, {} AS x FROM __pick WHERE {} IS NOT NULL AND {} IS NOT NULL AND {} <> ''), "
      "t AS (SELECT avg(x) AS mu, sum((x - (SELECT avg(x) FROM v)) ^ 2) AS sst FROM v), "
      "g AS (SELECT count(*) AS n, avg(x) AS mean FROM v GROUP BY g) "
      "SELECT COALESCE(sum(g.n * (g.mean - t.mu) ^ 2) / NULLIF(max(t.sst), 0), 0) FROM g, t",
      {g, x, x, g, g});
}

// Returns χ², the pair count and both distinct counts, in the order the readers take them by
// position. The LEFT JOIN starts from all combinations of values, so one that never occurs still
// adds its expected count; an inner join would lose it. Ten pairs split evenly over the diagonal
// of a 2 by 2 table expect 2.5 per cell and give 4 * 2.5 = 10.
std::string link_sql(std::string_view a, std::string_view b) {
  const std::string qa = quote_ident(a), qb = quote_ident(b);
  return fill_in(
      "WITH v AS (SELECT {} AS a, {} AS b FROM __pick WHERE {} IS NOT NULL AND {} <> '' AND {} IS NOT NULL AND {} <> ''), "
      "n AS (SELECT count(*) AS n FROM v), ra AS (SELECT a, count(*) AS na FROM v GROUP BY a), "
      "rb AS (SELECT b, count(*) AS nb FROM v GROUP BY b), c AS (SELECT a, b, count(*) AS o FROM v GROUP BY a, b), "
      "e AS (SELECT ra.a, rb.b, ra.na * rb.nb / n.n AS e FROM ra, rb, n) "
      "SELECT sum((COALESCE(c.o, 0) - e.e) ^ 2 / e.e), max(n.n), (SELECT count(*) FROM ra), (SELECT count(*) FROM rb) "
      "FROM e LEFT JOIN c ON c.a = e.a AND c.b = e.b, n",
      {qa, qb, qa, qa, qb, qb});
}

// Correlates monthly totals with their rank in time, so months without rows leave no gap in the
// numbering. abs makes a steady fall count like a steady rise: 10, 20, 30, 40 and its reverse both
// give 1. Fewer than four months give 0, and dates that do not cast are left out.
std::string trend_sql(std::string_view date, std::string_view measure) {
  const std::string d = quote_ident(date), y = "sum(" + num(measure) + ")";
  return fill_in(
      "WITH m AS (SELECT date_trunc('month', TRY_CAST({} AS TIMESTAMP)) AS k, {} AS y FROM __pick "
      "WHERE TRY_CAST({} AS TIMESTAMP) IS NOT NULL GROUP BY 1), r AS (SELECT row_number() OVER (ORDER BY k) AS i, y FROM m) "
      "SELECT CASE WHEN count(*) >= 4 THEN abs(corr(i, y)) ELSE 0 END FROM r",
      {d, y, d});
}

std::expected<double, Failure> effect(engine::Connection& con, std::string_view category, std::string_view measure) {
  return one_value(con, effect_sql(category, measure));
}

std::expected<double, Failure> linked(engine::Connection& con, std::string_view a, std::string_view b) {
  auto got = con.fetch(link_sql(a, b));
  ZARNU_PROPAGATE(got);
  if (got->empty() || got->cells[0].size() < 4) return 0.0;
  const auto& row = got->cells[0];
  return strength(number(row[0]), number(row[1]), count(row[2]).value_or(0), count(row[3]).value_or(0));
}

std::expected<double, Failure> trend(engine::Connection& con, std::string_view date, std::string_view measure) {
  return one_value(con, trend_sql(date, measure));
}

// The key is (measure, category), as in Needs, although `effect` takes the category first.
std::expected<std::optional<Best>, Failure> by_measure(engine::Connection& con, const std::vector<Category>& categories,
                                                        std::string_view measure) {
  Statistics st;
  for (const Category& c : categories) {
    auto e = effect(con, c.name, measure);
    ZARNU_PROPAGATE(e);
    st.effects[{std::string(measure), c.name}] = *e;
  }
  return best_effect(categories, measure, st.effects);
}

// Measures only the candidates `best_partner` looks at, which saves a statement for each of the
// others.
std::expected<std::optional<Best>, Failure> partner(engine::Connection& con, const std::vector<Category>& categories,
                                                     std::string_view column) {
  Statistics st;
  for (const std::string& c : partner_candidates(categories, column)) {
    auto s = linked(con, column, c);
    ZARNU_PROPAGATE(s);
    st.links[{std::string(column), c}] = *s;
  }
  return best_partner(categories, column, st.links);
}

std::expected<Statistics, Failure> measure(engine::Connection& con, const Needs& needs, const Next& next) {
  // Statements of at most this many statistics keep cancelling and progress fine-grained.
  constexpr std::size_t MOST = 32;
  enum class Kind { effect, trend, link };
  struct Batch {
    Kind kind;
    std::vector<Pair> items;
  };
  std::vector<Batch> batches;
  // A new batch starts when the kind changes, the group changes or the last one is full: 40
  // effects of one measure become batches of 32 and 8.
  auto add = [&](Kind kind, const Pair& p, bool same_group) {
    if (batches.empty() || batches.back().kind != kind || !same_group || batches.back().items.size() == MOST)
      batches.push_back({kind, {}});
    batches.back().items.push_back(p);
  };
  // Effects are grouped by measure, and only neighbours are compared, so a measure that comes back
  // later in the list opens another batch.
  for (std::size_t i = 0; i < needs.effects.size(); ++i)
    add(Kind::effect, needs.effects[i], i > 0 && needs.effects[i - 1].first == needs.effects[i].first);
  for (const Pair& p : needs.trends) add(Kind::trend, p, true);
  for (const Pair& p : needs.links) add(Kind::link, p, true);

  Statistics out;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    if (next)
      if (auto ok = next(b, batches.size()); !ok) return std::unexpected(ok.error());
    const Batch& batch = batches[b];
    const std::size_t width = batch.kind == Kind::link ? 4 : 1;
    std::string from;
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
      const auto& [x, y] = batch.items[i];
      // Effect pairs hold the measure first but `effect_sql` wants the category first, hence the
      // swap.
      const std::string sql = batch.kind == Kind::effect ? effect_sql(y, x)
                              : batch.kind == Kind::trend ? trend_sql(x, y)
                                                          : link_sql(x, y);
      std::string names;
      for (std::size_t k = 0; k < width; ++k)
        names += (k ? ", " : "") + fill_in("v{}_{}", {std::to_string(i), std::to_string(k)});
      from += fill_in("{}({}) s{}({})", {i ? ", " : "", sql, std::to_string(i), names});
    }
    // The builders' outer queries aggregate without GROUP BY, so each derived table has exactly
    // one row and their cross join is one row too. The result can then be read by position, which
    // the size check below guards.
    auto got = con.fetch("SELECT * FROM " + from);
    ZARNU_PROPAGATE(got);
    if (got->size() != 1 || got->cells[0].size() != width * batch.items.size())
      return std::unexpected(other_failure("The chart statistics could not be read."));
    const auto& row = got->cells[0];
    // A link takes four cells, so the third link of a batch reads cells 8 to 11; the other kinds
    // take one cell per item.
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
      const Pair& p = batch.items[i];
      if (batch.kind == Kind::effect) out.effects[p] = number(row[i]).value_or(0);
      if (batch.kind == Kind::trend) out.trends[p] = number(row[i]).value_or(0);
      if (batch.kind == Kind::link)
        out.links[p] = strength(number(row[4 * i]), number(row[4 * i + 1]), count(row[4 * i + 2]).value_or(0),
                                count(row[4 * i + 3]).value_or(0));
    }
  }
  return out;
}

}  // namespace zarnu::chartpick
