// A chart answer's table, the number format of table cells, and the rewrites made before a request is planned:
// the chart pick for a smart chart, and money columns turned into numbers or left with their currency signs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "chartpick/pick.hpp"
#include "commands/anomaly_inspection.hpp"
#include "commands/ask_families.hpp"
#include "commands/view.hpp"
#include "pivot/pivot.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "view/value_counts.hpp"

namespace zarnu::commands {

namespace {

using Clock = std::chrono::steady_clock;

// The most rows a chart's table holds: filled cells when the chart is split, groups when it is
// not.
inline constexpr std::size_t CHART_ROWS = 200;

// Names the value column: aggregate "sum" with measure "price" gives "sum of price". Without a
// measure the values are row counts, hence "rows".
std::string measure_header(const nl::ChartReq& chart, const std::optional<std::string>& measure) {
  return measure ? chart.agg + " of " + *measure : std::string("rows");
}

// The underlying name of a chart's column when the view shows it.
std::optional<std::string> shown_column(const Tab& tab, const state::View& view,
                                        const std::vector<std::string>& visible, const std::string& name) {
  // A display name is mapped back first, because the visible list holds underlying names. A hidden
  // column therefore gives none even though it exists in the file.
  std::string column = view::column_for(name, tab.headers, view);
  if (std::find(visible.begin(), visible.end(), column) == visible.end()) return std::nullopt;
  return column;
}

// The check of a money column: every non-blank value, filters aside, reads as a plain number.
bool reads_as_numbers(const FamilyCall& call, AppState& st, std::uint64_t number, const std::string& column) {
  // Only the relation's text is built under the mutex. The scan of the column runs after the lock
  // ends, so callers must not hold the mutex.
  std::string relation;
  {
    std::lock_guard lock(st.mutex);
    Tab* tab = st.tabs.find(number);
    if (!tab) return false;
    state::View unfiltered = tab->timeline.view();
    // Works on a copy of the view, so the tab keeps its filters. Values that a filter hides are
    // checked as well.
    unfiltered.filters.clear();
    auto sql = view::view_relation_sql(tab->headers, unfiltered);
    if (!sql) return false;
    relation = std::move(*sql);
  }
  auto anomalies = inspect_col_anomalies(call.con, relation, column, true);
  // A failed inspection counts as no, and so does a column with nothing but blanks, which has no
  // bad value but no filled one either.
  return anomalies && anomalies->bad == 0 && anomalies->filled > 0;
}

}  // namespace

std::string fmt_measure(double value) {
  // The size test comes first, so the cast to a 64-bit integer stays in range; NaN fails it and
  // goes to the text form below. 1200.0 gives "1200", 12.5 gives "12.50", and 1e15 itself already
  // gets two decimals.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<std::int64_t>(value));
  char text[400];  // the largest double has 309 digits before the point
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::optional<std::pair<replies::QueryResult, std::string>> chart_table(Tab& tab, const nl::ChartReq& chart) {
  const auto start = Clock::now();
  auto relation = view_relation(tab);
  if (!relation || !tab.conn) return std::nullopt;
  const state::View view = tab.timeline.view();
  const auto column = shown_column(tab, view, relation->columns, chart.col);
  if (!column) return std::nullopt;
  std::optional<std::string> measure;
  // A measure that was asked for but is not visible ends the table here instead of falling back to
  // row counts.
  if (chart.measure) {
    measure = shown_column(tab, view, relation->columns, *chart.measure);
    if (!measure) return std::nullopt;
  }
  replies::QueryResult table;
  std::string sql;
  if (chart.split) {
    const auto split = shown_column(tab, view, relation->columns, *chart.split);
    if (!split) return std::nullopt;
    auto made = pivot::pivot(*tab.conn, relation->sql, *column, *split, measure, chart.agg, 200, 40);
    if (!made) return std::nullopt;
    bool more = false;
    // Turns the grid into long form, one row for each filled cell: a grid of 3 by 4 with 2 empty
    // cells gives 10 rows. The flag is raised only when another filled cell turns up after the
    // cap, so exactly 200 filled cells do not count as cut by it. The inner break leaves just the
    // column loop; the flag in the outer condition stops the rest.
    for (std::size_t r = 0; r < made->rows.size() && !more; ++r)
      for (std::size_t c = 0; c < made->cols.size(); ++c) {
        const auto& value = made->cells[r][c];
        if (!value) continue;
        if (table.rows.size() == CHART_ROWS) {
          more = true;
          break;
        }
        table.rows.push_back({made->rows[r], made->cols[c], fmt_measure(*value)});
      }
    table.truncated = made->more_rows || made->more_cols || more;
    table.cols = {*column, *split, measure_header(chart, measure)};
    // The reply's query names "view" where the query that ran used the relation's own SQL, so the
    // text handed back is not the one executed above.
    sql = view::group_by_two_sql("view", *column, *split, measure, chart.agg);
  } else {
    auto groups = view::group_by(*tab.conn, relation->sql, *column, measure, chart.agg, CHART_ROWS);
    if (!groups || groups->empty()) return std::nullopt;
    // A group whose measure has no value keeps its row with an empty cell; without a measure the
    // count is used.
    for (const auto& group : *groups) {
      std::string value;
      if (measure)
        value = group.value ? fmt_measure(*group.value) : std::string();
      else
        value = std::to_string(group.count);
      table.rows.push_back({group.key, std::move(value)});
    }
    table.cols = {*column, measure_header(chart, measure)};
    sql = view::group_by_sql("view", *column, measure, chart.agg, CHART_ROWS);
  }
  table.ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return std::pair{std::move(table), std::move(sql)};
}

std::expected<Rewrites, std::string> rewrite_intent(const FamilyCall& call, AppState& st, std::uint64_t tab,
                                                    nl::Intent& intent) {
  Rewrites out;
  const auto& money = call.facts.kinds.money_cols;
  // The steps run in order on the same intent, so a plain format made here is looked at again by
  // the check below. A column that already reads as numbers needs no conversion, only the format.
  if (const auto* to_number = intent.get_if<nl::Intent::ToNumber>()) {
    if (reads_as_numbers(call, st, tab, to_number->col)) intent = nl::Intent::Format{to_number->col, "plain"};
  } else if (const auto* clean = intent.get_if<nl::Intent::Clean>()) {
    // A currency clean on a column outside the money set becomes a plain format, and leaves no
    // money note because the check below asks for a money column.
    if (clean->how == "currency" && !money.contains(clean->col)) intent = nl::Intent::Format{clean->col, "plain"};
  }
  if (const auto* format = intent.get_if<nl::Intent::Format>()) {
    // The scan comes last in the condition, so it runs only for a plain format on a money column.
    // The intent itself stays; just the note is left for the reply.
    if (format->fmt == "plain" && money.contains(format->col) && !reads_as_numbers(call, st, tab, format->col))
      out.money_note = format->col;
  }
  if (const auto* smart = intent.get_if<nl::Intent::SmartChart>()) {
    const auto named = [](const std::string& text) {
      return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    auto pick = chartpick::pick(call.con, call.relation, call.schema.columns, call.facts.kinds, named(smart->col),
                                named(smart->measure), smart->split);
    // Three outcomes: a failed pick, a pick that ran but found no chart, and a chart. The first
    // two end in a sentence, the last replaces the intent with an ordinary chart that planning
    // handles like any other.
    if (!pick) return std::unexpected(or_cancelled(*call.flag, std::move(pick.error())).text);
    if (!*pick)
      return std::unexpected(std::string("I could not find a chart that says something useful about this file."));
    out.why = (*pick)->why;
    intent = nl::Intent::Chart{(*pick)->col, (*pick)->measure, (*pick)->agg, (*pick)->kind, (*pick)->split};
  }
  return out;
}

std::string rewritten_say(std::string say, const Rewrites& rewrites) {
  if (rewrites.why) say += " " + *rewrites.why;
  if (rewrites.money_note)
    say += " The currency signs in " + *rewrites.money_note + " are part of the values themselves; ask me to make " +
           *rewrites.money_note + " numbers to take them out.";
  return say;
}

}  // namespace zarnu::commands
