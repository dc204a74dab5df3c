/*
 * Previews what a date format step would do to a column, without recording it. The first query
 * counts filled cells and slash-style dates by which of their numbers can be a day, and detect
 * turns those counts into a reading unless the caller gave one. The second query needs that
 * reading: it counts unreadable cells and writes one sample date in each preset and in the wanted
 * pattern. Last, change_cells counts the cells affected. An invalid pattern is reported in
 * plan.error, not as a failure, and skips the steps that depend on it.
 */
#include "view/date_plan.hpp"

#include <algorithm>
#include <charconv>

#include "dates/pattern.hpp"
#include "dates/reading.hpp"
#include "dates/words.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "view/change_cells.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::view {
namespace {

// One or two digits, a slash, point or hyphen, one or two digits, the same again, two to four digits.
constexpr std::string_view SLASHED = R"(^\s*(\d{1,2})[/.-](\d{1,2})[/.-](\d{2,4}))";

// NULL and negative values count as 0. The whole cell must be a number, so 12x is an error and not
// 12.
std::expected<std::uint64_t, Failure> count_at(const engine::Rows& rows, std::size_t i) {
  if (rows.empty() || rows.cells.front().size() <= i)
    return std::unexpected(other_failure("The date counts could not be read."));
  const auto& cell = rows.cells.front()[i];
  if (!cell) return 0;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), n);
  if (ec != std::errc() || end != cell->data() + cell->size())
    return std::unexpected(other_failure("The date counts could not be read."));
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// A missing or NULL cell gives empty text, as when no date in the column could be read.
std::string text_at(const engine::Rows& rows, std::size_t i) {
  if (rows.empty() || rows.cells.front().size() <= i) return "";
  return rows.cells.front()[i].value_or("");
}

struct Detected {
  dates::Verdict verdict;
  const char* reading;
  bool must_choose;
};

// 25/03/2024 can only be day first and 03/25/2024 only month first. If both kinds occur, or only
// dates like 03/04/2024 that fit either way, the data cannot settle it: the user must choose, and
// dmy is the provisional reading.
Detected detect(const dates::SlashCounts& n) {
  using dates::Verdict;
  if (n.day_first_only > 0) {
    if (n.month_first_only > 0) return {Verdict::BothWays, "dmy", true};
    return {Verdict::DayFirst, "dmy", false};
  }
  if (n.month_first_only > 0) return {Verdict::MonthFirst, "mdy", false};
  if (n.both_ways > 0) return {Verdict::AllAmbiguous, "dmy", true};
  return {Verdict::NothingToChoose, "dmy", false};
}

}  // namespace

std::expected<DatePlan, Failure> date_plan(engine::Connection& con, std::span<const std::string> cols, const state::View& view,
                                           std::string_view column, const std::optional<std::string>& reading,
                                           std::string_view pattern) {
  const std::vector<std::string> visible = visible_cols(cols, view);
  // A hidden column is refused in the same way as an unknown one.
  if (std::find(visible.begin(), visible.end(), column) == visible.end())
    return std::unexpected(Failure{Failure::Kind::not_found, engine::fill_in("This file has no column called '{}'", {column})});
  auto rows = view_sql(cols, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  const std::string q = engine::quote_ident(column);

  const std::string filled = engine::fill_in("{} IS NOT NULL AND {} <> ''", {q, q});
  // A cell that does not match the pattern yields NULL here through TRY_CAST, not a query error,
  // and then drops out of the slashed condition.
  const auto part = [&](int group) {
    return engine::fill_in("TRY_CAST(regexp_extract({}, {}, {}) AS INTEGER)",
                   {q, engine::quote_literal(SLASHED), std::to_string(group)});
  };
  const std::string a = part(1), b = part(2);
  const std::string slashed =
      engine::fill_in("{} IS NOT NULL AND {} IS NOT NULL AND {} BETWEEN 1 AND 31 AND {} BETWEEN 1 AND 31", {a, b, a, b});
  // 25/03 adds to the second count, 03/25 to the third and 03/04 to the fourth. 25/26 adds to both
  // the second and third, as each number exceeds 12.
  auto counts = con.fetch(engine::fill_in(
      "SELECT count(*) FILTER (WHERE {}), count(*) FILTER (WHERE {} AND {} > 12), count(*) FILTER (WHERE {} AND {} > "
      "12), count(*) FILTER (WHERE {} AND {} <= 12 AND {} <= 12) FROM ({}) t",
      {filled, slashed, a, slashed, b, slashed, a, b, *rows}));
  ZARNU_PROPAGATE(counts);

  DatePlan plan;
  // The order must match the four counts in the query above.
  std::uint64_t* fields[] = {&plan.filled, &plan.day_first, &plan.month_first, &plan.ambiguous};
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = count_at(*counts, i);
    ZARNU_PROPAGATE(n);
    *fields[i] = *n;
  }
  const dates::SlashCounts slash{plan.day_first, plan.month_first, plan.ambiguous};
  const Detected found = detect(slash);
  plan.must_choose = found.must_choose;
  // A reading other than dmy or mdy is treated as not given. must_choose stays as detected even
  // when the caller has chosen.
  plan.chosen = reading && (*reading == "dmy" || *reading == "mdy");
  plan.reading = plan.chosen ? *reading : found.reading;
  plan.says = dates::verdict_words(found.verdict, slash, plan.reading);
  plan.error = dates::valid_pattern(pattern);

  // The first readable cell's date is found once and then written in every format: the same texts as
  // formatting every row's date before taking the first, for one pass of formatting instead of ten.
  const std::string r = engine::fill_in("try_strptime({}, {})", {q, dates::candidate_sql(plan.reading)});
  // The order of these items fixes the indexes read below: 0 unreadable, 1 source text, presets
  // from 2, the wanted pattern last.
  std::string items = "__unreadable, __from";
  for (const dates::Preset& preset : dates::PRESETS)
    items += engine::fill_in(", strftime(__date, {})", {dates::pattern_sql(preset.pattern)});
  if (!plan.error) items += engine::fill_in(", strftime(__date, {})", {dates::pattern_sql(pattern)});
  // Both arg_min calls share one filter and one order, so __from and __date come from the same
  // cell, the readable one with the lowest __rid.
  const std::string first = engine::fill_in(
      "SELECT count(*) FILTER (WHERE {} AND {} IS NULL) AS __unreadable, arg_min({}, __rid) FILTER (WHERE {} IS NOT "
      "NULL) AS __from, arg_min({}, __rid) FILTER (WHERE {} IS NOT NULL) AS __date FROM ({}) t",
      {filled, r, q, r, r, r, *rows});
  auto read = con.fetch(engine::fill_in("SELECT {} FROM ({}) t", {items, first}));
  ZARNU_PROPAGATE(read);
  auto unreadable = count_at(*read, 0);
  ZARNU_PROPAGATE(unreadable);
  plan.unreadable = *unreadable;
  plan.from = text_at(*read, 1);
  // plan.examples must have as many entries as dates::PRESETS, or the wanted pattern's example
  // would be read from the wrong column.
  for (std::size_t i = 0; i < plan.examples.size(); ++i) plan.examples[i] = text_at(*read, 2 + i);
  if (!plan.error) plan.example = text_at(*read, 2 + plan.examples.size());
  plan.unreadable_says = dates::unreadable_words(plan.unreadable, plan.filled);
  // False only for patterns that begin with the four-digit year: %Y-%m-%d gives false, %d/%m/%Y
  // true.
  plan.sorts_as_text = pattern.size() < 2 || !pattern.starts_with("%Y");

  if (!plan.error) {
    // The step carries plan.reading, so the changes are counted under the same reading as the
    // examples.
    auto changes = change_cells(
        con, cols, view, state::Op{state::Op::DateFormat{std::string(column), std::string(pattern), plan.reading}});
    ZARNU_PROPAGATE(changes);
    plan.changes = *changes;
  }
  return plan;
}

}  // namespace zarnu::view
