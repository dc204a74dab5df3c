// The answers that work on the sheet itself: step back and forward, every filter cleared, a new column placed,
// a pivot answered as a table, and the values that break a column's pattern shown, hidden or fixed.
#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "commands/anomaly_inspection.hpp"
#include "commands/apply.hpp"
#include "commands/ask_families.hpp"
#include "dates/words.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "hints/phrases.hpp"
#include "pivot/pivot.hpp"
#include "state/label_words.hpp"
#include "text/case.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {

namespace {

using Clock = std::chrono::steady_clock;

// Answers requests that move along the timeline, clear filters, add a column, pivot, or deal with
// values that break a column's pattern. sheet_family picks the handler from the intent, and the
// handler returns an answer with a tag, or a Failure. The tab's timeline is the state they share:
// moving its current node, recording a step or removing a filter changes what a later view()
// gives, and the answer's node says where the sheet ended up. The pivot leaves the timeline alone
// and returns a table instead.
FamilyEnd said(std::string say, bool ok, std::string tag, std::optional<std::uint32_t> node = std::nullopt) {
  auto out = replies::AskOut::said(std::move(say), ok);
  out.node = node;
  return {std::move(out), std::move(tag)};
}

FamilyEnd failed(Failure failure, std::optional<std::string> tag) {
  return {std::unexpected(std::move(failure)), std::move(tag)};
}

// Both tests are needed: a node without a parent is the start of the timeline, and it must remain
// a place to stop at even when it has no op.
bool removed(const state::Node& node) {
  return node.parent && !node.op;
}

// Moves current to an ancestor and leaves the nodes themselves in place. With the chain 0, 1, 2,
// 3, node 2 removed and current at 3, the target goes from 2 to 1.
FamilyEnd step_back(Tab& tab) {
  auto& line = tab.timeline;
  std::optional<std::uint32_t> target;
  // Node ids double as indexes into nodes, so each one is checked against the size before it is
  // used.
  if (line.current < line.nodes.size()) target = line.nodes[line.current].parent;
  // A removed step keeps its parent link; the step shown for it is the nearest one above that counts.
  while (target && *target < line.nodes.size() && removed(line.nodes[*target])) target = line.nodes[*target].parent;
  if (!target || *target >= line.nodes.size()) return said("There is nothing to step back to.", false, "op:undo");
  line.current = *target;
  return said("Stepped back one action.", true, "op:undo", *target);
}

FamilyEnd step_forward(Tab& tab) {
  auto& line = tab.timeline;
  for (const auto& node : line.nodes)
    if (node.parent == line.current && !removed(node)) {
      line.current = node.id;
      return said("Stepped forward one action.", true, "op:redo", node.id);
    }
  return said("There is nothing to step forward to.", false, "op:redo");
}

FamilyEnd clear_filters(Tab& tab) {
  // Filter 0 is taken off again and again until the timeline reports nothing to remove, so no
  // index has to be adjusted as the list shrinks. Three filters take three removals and a fourth
  // call that ends the loop. Having none to clear is still an ok answer.
  std::uint64_t cleared = 0;
  while (tab.timeline.remove_filter(0)) ++cleared;
  std::string say = cleared == 0
                        ? std::string("There were no filters to clear.")
                        : "Cleared " + std::to_string(cleared) + " filter" + std::string(state::plural(cleared)) + ".";
  return said(std::move(say), true, "op:clear_filters", tab.timeline.current);
}

// Takes the double quotes off both ends, so that a formula made of one quoted column name can be
// compared with the column names. Quotes inside the text stay.
std::string_view unquoted(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

FamilyEnd new_column(const FamilyCall& call, Tab& tab, const nl::Intent::Add& add, std::string say) {
  auto place = hints::column_place(call.request, call.schema);
  // The place named in the request comes first. Failing that, the new column goes right after the
  // column the tab's question is about, provided the schema still has it. With neither, position
  // stays empty and add_column gets no place.
  if (!place && tab.ask_column && call.schema.has(*tab.ask_column)) place = hints::ColumnPlace{*tab.ask_column, true};
  std::string formula = add.expr;
  std::optional<std::size_t> position;
  if (place) {
    const state::View view = tab.timeline.view();
    // Left alone, such a formula would fill the new column with a copy of its neighbour. For a
    // column Notes placed after City, the formula City becomes an empty text literal, and the
    // prepared sentence is replaced because it was written for the old formula.
    if (view::column_for(unquoted(formula), tab.headers, view) == place->column) {
      // The request named the neighbouring column, not a formula.
      formula = "''";
      say = "Added an empty column called " + add.name + ".";
    }
    const auto visible = view::visible_cols(tab.headers, view);
    const auto at = std::find(visible.begin(), visible.end(), place->column);
    // The position counts visible columns only. With a, b and c visible and b as the neighbour,
    // after gives 2 and before gives 1. A hidden neighbour gives no position, and the answer then
    // says nothing about where the column sits.
    if (at != visible.end()) {
      position = static_cast<std::size_t>(at - visible.begin()) + (place->goes_after ? 1 : 0);
      say += std::string(" It sits ") + (place->goes_after ? "right after" : "just before") + " " + place->column + ".";
    }
  }
  auto node = add_column(tab, add.name, std::move(formula), position);
  if (!node) return failed(std::move(node.error()), std::nullopt);
  return said(std::move(say), true, "op:add", *node);
}

constexpr std::array<std::string_view, 8> PIVOT_AGGREGATES = {"sum",   "avg",    "min",    "max",
                                                              "count", "median", "stddev", "distinct"};

// A missing value becomes an empty cell, which keeps it apart from a computed zero.
std::string cell(const std::optional<double>& value) {
  return value ? fmt_measure(*value) : std::string();
}

// The intent must have both row and col set, as they are dereferenced at once. Both must be in the
// schema and differ from each other.
FamilyEnd pivot_family(const FamilyCall& call, const nl::Intent::Pivot& p) {
  const std::string& row = *p.row;
  const std::string& col = *p.col;
  if (!call.schema.has(row) || !call.schema.has(col) || row == col)
    return failed(Failure(Failure::Kind::refused, "Name two different columns from this file for the pivot."),
                  "refused:pivot_columns");
  std::optional<std::string> measure;
  // Without a measure the pivot counts, even if the intent names another aggregate: p.agg is read
  // only once a measure is present, and defaults to sum then.
  std::string agg = "count";
  if (p.measure && !p.measure->empty()) {
    // The measure has to be a number column whatever the aggregate is, count and distinct
    // included.
    if (!call.schema.numeric.contains(*p.measure))
      return failed(Failure(Failure::Kind::refused, "'" + *p.measure + "' is not a number column."),
                    "refused:pivot_measure");
    measure = *p.measure;
    agg = p.agg.value_or("sum");
    if (std::find(PIVOT_AGGREGATES.begin(), PIVOT_AGGREGATES.end(), agg) == PIVOT_AGGREGATES.end())
      return failed(Failure(Failure::Kind::refused, "I cannot pivot using '" + agg + "'."), "refused:pivot_aggregate");
  }
  auto made = pivot::pivot(call.con, call.relation, row, col, measure, agg, 200, 40);
  if (!made) return failed(or_cancelled(*call.flag, std::move(made.error())), "refused:pivot_error");

  replies::QueryResult table;
  table.cols.push_back(row);
  for (const auto& label : made->cols) table.cols.push_back(label);
  table.cols.emplace_back("Total");
  // Labels, cells and totals come in separate vectors, so each index is checked and a gap becomes
  // an empty cell. That keeps each line as wide as the header: with 3 pivot columns, a line has a
  // label, 3 cells and a total, 5 in all.
  for (std::size_t r = 0; r < made->rows.size(); ++r) {
    std::vector<std::string> line{made->rows[r]};
    for (std::size_t c = 0; c < made->cols.size(); ++c)
      line.push_back(r < made->cells.size() && c < made->cells[r].size() ? cell(made->cells[r][c]) : std::string());
    line.push_back(r < made->row_totals.size() ? cell(made->row_totals[r]) : std::string());
    table.rows.push_back(std::move(line));
  }
  // The totals are pushed as an ordinary last row, so 4 row labels give a table of 5 rows.
  std::vector<std::string> totals{"Total"};
  for (std::size_t c = 0; c < made->cols.size(); ++c)
    totals.push_back(c < made->col_totals.size() ? cell(made->col_totals[c]) : std::string());
  totals.push_back(cell(made->grand));
  table.rows.push_back(std::move(totals));
  table.truncated = made->more_rows || made->more_cols;
  // Measured from call.start, so work done before the pivot query is included.
  table.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call.start).count());

  auto out = replies::AskOut::said(
      "Pivoted " + row + " by " + col + (table.truncated ? " (showing the first categories)" : "") + ".", true);
  out.table = std::move(table);
  return {std::move(out), "answered:pivot"};
}

std::string counted(std::uint64_t n, std::string_view noun) {
  return dates::commas(n) + " " + std::string(noun) + std::string(state::plural(n));
}

// The values of the column that are not plain numbers but read as money.
std::expected<std::uint64_t, Failure> money_written(const FamilyCall& call, std::string_view relation,
                                                    const std::string& column) {
  // One query tries both casts on each value. Of 1200, $1,200 and n/a, the first casts directly
  // and the last casts neither way, so the count is 1.
  const std::string q = engine::quote_ident(column);
  auto rows = call.con.fetch(engine::fill_in(
      "SELECT count(*) FILTER (WHERE TRY_CAST({} AS DOUBLE) IS NULL AND TRY_CAST({} AS DOUBLE) IS NOT NULL) FROM {}",
      {q, engine::money_sql(q), relation}));
  if (!rows) return std::unexpected(or_cancelled(*call.flag, std::move(rows.error())));
  const auto n = rows->scalar();
  return n ? std::stoull(*n) : 0;
}

// Serves requests to show, hide or fix, and needs an intent that is either Rogue or FixRogue,
// since one of the two pointers is used without a further test.
FamilyEnd rogue_family(const FamilyCall& call, Tab& tab, const nl::Intent& intent) {
  const auto* show = intent.get_if<nl::Intent::Rogue>();
  const auto* fix = intent.get_if<nl::Intent::FixRogue>();
  std::string column = show ? show->col : fix->col;
  if (column.empty()) {
    // With no column named, the first of the tab's stored findings is used. The name is copied out
    // under the slot's mutex, and the lock is gone before the slower queries start. A slot not yet
    // filled is treated like one with no findings.
    std::lock_guard slot(tab.rogue->mutex);
    if (tab.rogue->value && !tab.rogue->value->empty()) column = tab.rogue->value->front().col;
  }
  if (column.empty())
    return said("I found no column with values that break its pattern. Name a column to check it closely.", true,
                "said:rogue_none");

  // An earlier rogue request's filter must not hide the values under examination.
  state::View unfiltered = tab.timeline.view();
  unfiltered.filters.clear();
  auto relation = view::view_relation_sql(tab.headers, unfiltered);
  if (!relation) return failed(Failure(std::move(relation.error())), "refused:rogue");
  auto anomalies = inspect_col_anomalies(call.con, *relation, column, false);
  if (!anomalies) return failed(or_cancelled(*call.flag, std::move(anomalies.error())), "refused:rogue");
  std::uint64_t currency = 0;
  for (const auto& category : anomalies->categories)
    if (category.id == "currency") currency += category.count;
  // The currency category is part of bad, so it is subtracted: bad 5 with currency 2 leaves 3. The
  // comparison keeps the unsigned subtraction from wrapping round.
  std::uint64_t rest = anomalies->bad > currency ? anomalies->bad - currency : 0;
  // Runs only when a fix meets a number column and the analysis reported no currency category. The
  // amounts counted here lie outside bad, so rest is the whole of bad: with bad 0 and 4 amounts,
  // currency is 4 and rest is 0.
  if (fix && anomalies->archetype == "number" && currency == 0) {
    // The analysis counts amounts written like $1,200 as numbers, not as bad values, though the fix rewrites them.
    auto amounts = money_written(call, *relation, column);
    if (!amounts) return failed(std::move(amounts.error()), "refused:rogue");
    currency = *amounts;
    rest = anomalies->bad;
  }
  // A fix goes on with no bad values at all when there are amounts to rewrite, while a request to
  // show or hide ends here.
  if (anomalies->bad == 0 && !(fix && currency > 0))
    return said("Every value in " + column + " fits its pattern. Nothing to show.", true, "said:rogue_clean");

  const std::string n = dates::commas(anomalies->bad);
  const std::string s(state::plural(anomalies->bad));
  std::string categories;
  for (const auto& category : anomalies->categories) {
    if (!categories.empty()) categories += ", ";
    categories += dates::commas(category.count) + " " + text::lower(category.label);
  }

  // A placeholder, as op needs some value at first; each branch below replaces it before record is
  // called.
  state::Op op = state::Op::Filter{};
  std::string say;
  std::string tag;
  if (show) {
    // Showing and hiding differ in the filter's kind alone: bad leaves the problem rows on screen
    // and good leaves the others. The archetype goes along as the filter's value, tying the step
    // to the pattern found by this analysis.
    op = state::Op::Filter{column, show->keep ? "good" : "bad", anomalies->archetype};
    say = show->keep ? "Hid " + n + " row" + s + " with a problem in " + column + ": " + categories + "."
                     : "Showing " + n + " row" + s + " with a problem in " + column + ": " + categories +
                           ". Edit them here, or ask me to fix them.";
    tag = show->keep ? "op:rogue_hide" : "op:rogue";
  } else {
    const std::string shown = fix->with.empty() ? std::string("blank") : "\"" + fix->with + "\"";
    // One ToNumber step covers both groups, the amounts and the values that take the replacement.
    // After the early return above, at least one of the two counts is over zero, so parts is never
    // empty here.
    if (anomalies->archetype == "number") {
      std::string parts;
      if (currency > 0) parts = counted(currency, "amount") + " like $1,200 now read as 1200";
      if (rest > 0) {
        if (!parts.empty()) parts += ", and ";
        parts += counted(rest, "value") + " that are not numbers are now " + shown;
      }
      op = state::Op::ToNumber{column, fix->with};
      say = "Turned " + column + " into numbers: " + parts + ". Step back to undo.";
    } else {
      op = state::Op::FixBad{column, anomalies->archetype, fix->with};
      say = "Set " + n + " problem value" + s + " in " + column + " to " + shown + ". Step back to undo.";
    }
    tag = "op:fix_rogue";
  }
  // The wording is finished before this call from counts taken beforehand; if recording fails, it
  // is dropped and the failure is returned.
  auto node = record(tab, std::move(op));
  if (!node) return failed(std::move(node.error()), std::nullopt);
  std::uint32_t current = *node;
  if (fix) {
    // Once the values are fixed, a filter that shows the bad ones would have nothing left to show.
    // The loop walks a copy because remove_filter changes the timeline, and it stops after the
    // first match, as later indexes may no longer line up.
    const auto filters = tab.timeline.view().filters;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      if (filters[i].col != column || filters[i].kind != "bad") continue;
      if (tab.timeline.remove_filter(i)) {
        say += " The fixed rows no longer have a problem, so I took that filter off.";
        // Removing the filter can move the current node, so it is read again for the answer to
        // point at the right place.
        current = tab.timeline.current;
      }
      break;
    }
  }
  return said(std::move(say), true, std::move(tag), current);
}

}  // namespace

// Undo, redo and clearing filters are told apart by tag, the others by their payload, and whatever
// is left must be a rogue intent. The prepared say is used for a new column only; the other
// handlers write their own text.
FamilyEnd sheet_family(const FamilyCall& call, Tab& tab, const nl::Intent& intent, std::string say) {
  const std::string_view kind = intent.tag();
  if (kind == "undo") return step_back(tab);
  if (kind == "redo") return step_forward(tab);
  if (kind == "clear_filters") return clear_filters(tab);
  if (const auto* add = intent.get_if<nl::Intent::Add>()) return new_column(call, tab, *add, std::move(say));
  if (const auto* pivot = intent.get_if<nl::Intent::Pivot>()) return pivot_family(call, *pivot);
  return rogue_family(call, tab, intent);
}

}  // namespace zarnu::commands
