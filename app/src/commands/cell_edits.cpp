// Edits made from a selection in the grid: a pasted block, painted cells and a fill down. Each turns view
// positions into row ids and records one step, all under the tabs mutex.
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/relation.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "replies/wording.hpp"
#include "engine/fill_value.hpp"
#include "engine/row_ids.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {

namespace {

using Op = state::Op;

constexpr const char* NOTHING_BELOW = "There are no rows below this one to fill.";
constexpr std::uint64_t PAINT_CELLS_MAX = 100'000;
constexpr std::size_t FILL_RANGES_MAX = 50'000;

std::unexpected<Failure> refuse(std::string text) {
  return std::unexpected<Failure>(std::move(text));
}

const char* plural(std::uint64_t n) {
  return n == 1 ? "" : "s";
}

std::string too_wide(std::uint64_t width, std::uint64_t room) {
  return "This paste is " + std::to_string(width) + " column" + plural(width) + " wide, but only " +
         std::to_string(room) + " column" + plural(room) + (room == 1 ? " fits" : " fit") +
         " from the cursor to the edge of the sheet. Nothing was pasted. Click a cell further left, or insert "
         "columns first.";
}

// The number a fill counting from `start` goes on from, as decimal text: start - 1, which for the smallest start
// lies below the 64-bit range.
std::string before(std::int64_t start) {
  if (start != INT64_MIN) return std::to_string(start - 1);
  return "-9223372036854775809";
}

}  // namespace

Result<std::uint32_t> paste_at(std::uint64_t start, std::size_t col, const std::vector<std::vector<std::string>>& block,
                               AppState& st) {
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const auto [loaded, loaded_rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  std::size_t width = 0;
  for (const auto& row : block) width = std::max(width, row.size());
  // A block of empty rows carries no value: it would record a step that changes nothing.
  if (width == 0) return refuse("There was nothing to paste.");
  auto relation = view_relation(tab);
  ZARNU_PROPAGATE(relation);

  // Bounded by the view's own row count: positions past it are new rows, never ids that do not exist.
  const std::uint64_t rows = rows_of(tab, *relation, loaded_rows);
  std::vector<state::RowId> rids;
  if (start < rows) {
    if (!tab.conn) return std::unexpected(replies::open_first());
    auto found = rids_at(*tab.conn, *relation, start, std::min<std::uint64_t>(block.size(), rows - start), rows);
    ZARNU_PROPAGATE(found);
    rids = std::move(*found);
  }

  const std::vector<std::string>& visible = relation->columns;
  const std::size_t room = col < visible.size() ? visible.size() - col : 0;
  if (width > room) return refuse(too_wide(width, room));

  Op::Paste paste;
  const state::View view = tab.timeline.view();
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto& values = block[i];
    if (i < rids.size()) {
      for (std::size_t j = 0; j < values.size(); ++j) paste.cells.emplace_back(rids[i], visible[col + j], values[j]);
      continue;
    }
    std::vector<std::string> added(tab.headers.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
      const std::string& name = visible[col + j];
      auto at = std::find(tab.headers.begin(), tab.headers.end(), name);
      if (at == tab.headers.end())
        return refuse(view::shown_as(name, view) +
                      " was added in Zarnu rather than read from the file, so new rows cannot be pasted into it yet. "
                      "Nothing was pasted.");
      added[static_cast<std::size_t>(at - tab.headers.begin())] = values[j];
    }
    paste.added.push_back(std::move(added));
  }

  auto id = record(tab, Op{std::move(paste)});
  if (id) step_started(tab, *id, started);
  return id;
}

Result<std::uint32_t> paint_at(std::uint64_t start, std::uint64_t count, const std::vector<std::string>& cols,
                               const std::optional<std::string>& tone, AppState& st) {
  if (count == 0) return refuse("Select some rows first.");
  const std::uint64_t per_row = std::max<std::uint64_t>(1, cols.size());
  if (count > PAINT_CELLS_MAX / per_row)
    return refuse("Colour up to 100,000 cells at a time. For more, use Data, then Colour cells or rows.");

  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const auto [loaded, loaded_rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  const state::View view = tab.timeline.view();
  std::vector<std::string> columns;
  columns.reserve(cols.size());
  for (const auto& name : cols) columns.push_back(view::column_for(name, tab.headers, view));

  auto relation = view_relation(tab);
  ZARNU_PROPAGATE(relation);
  if (!tab.conn) return std::unexpected(replies::open_first());
  auto rids = rids_at(*tab.conn, *relation, start, count, rows_of(tab, *relation, loaded_rows));
  ZARNU_PROPAGATE(rids);
  if (rids->empty()) return refuse("Those rows are not in the current view.");
  return record(tab, Op{Op::Paint{std::move(*rids), std::move(columns), tone}});
}

Result<replies::FillDownOut> fill_down(const std::string& col, std::uint64_t from, bool copy, std::optional<std::int64_t> start,
                              AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const state::View view = tab.timeline.view();
  const std::string column = view::column_for(col, tab.headers, view);
  const auto [loaded, loaded_rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  const auto visible = view::visible_cols(tab.headers, view);
  if (std::find(visible.begin(), visible.end(), column) == visible.end())
    return refuse("This file has no column called '" + column + "'");
  auto relation = view_relation(tab);
  ZARNU_PROPAGATE(relation);
  if (!tab.conn) return std::unexpected(replies::open_first());
  engine::Connection& con = *tab.conn;
  const std::string& order = relation->order;

  std::string value;
  if (start) {
    value = before(*start);
  } else {
    auto cell = con.fetch("SELECT " + engine::quote_ident(column) + " FROM " + relation->sql + " WHERE " + order +
                          " = " + std::to_string(from));
    if (!cell) return std::unexpected(replies::err(cell.error().text));
    if (cell->empty()) return refuse("That row is not in the current view.");
    value = cell->cells[0].empty() ? std::string() : cell->cells[0][0].value_or("");
  }
  const std::uint64_t first = start ? 0 : from + 1;

  // The ids below the cell in view order. Counting up is chosen only where the count cannot overflow, so the
  // mode waits for the number of rows.
  std::vector<std::uint64_t> ids;
  std::uint64_t count = 0;
  if (order == "__rid") {
    if (first >= loaded_rows) return refuse(NOTHING_BELOW);
    count = loaded_rows - first;
  } else {
    auto read = engine::fetch_ids(con, "SELECT __rid FROM " + relation->sql + " WHERE " + order +
                                           " >= " + std::to_string(first) + " ORDER BY " + order);
    if (!read) return std::unexpected(replies::err(read.error().text));
    ids = std::move(*read);
    count = ids.size();
    if (count == 0) return refuse(NOTHING_BELOW);
  }
  const std::string mode = copy ? "copy" : start ? "increment" : view::fill_mode(value, count);

  std::vector<std::tuple<state::RowId, state::RowId, std::uint64_t>> ranges;
  if (order == "__rid") {
    ranges.emplace_back(first, loaded_rows - 1, 0);
  } else {
    // Counting follows view order; a copy may take the ids in any order, merged into fewer runs.
    ranges = engine::fill_ranges(ids, mode != "increment");
    if (ranges.size() > FILL_RANGES_MAX)
      return refuse(
          "these rows are too scattered to fill in one step — clear the sort, or fill a smaller block by dragging");
  }
  std::uint64_t rows = 0;
  for (const auto& [lo, hi, skipped] : ranges) rows += hi - lo + 1;

  Op op{Op::FillDown{column, std::move(ranges), rows, value, mode}};
  // One row, in no order: a sort of a large view must not run again while every other command waits.
  state::View trial = view.clone();
  trial.fill_downs.push_back(op);
  auto sql = view::rows_sql_with(tab.headers, trial, {});
  if (!sql) return refuse("cannot fill that: " + without_excerpt(sql.error()));
  auto tried = con.fetch("SELECT * FROM (" + *sql + ") LIMIT 1");
  if (!tried) return refuse("cannot fill that: " + without_excerpt(tried.error().text));

  const auto started = Clock::now();
  auto id = record(tab, std::move(op));
  ZARNU_PROPAGATE(id);
  step_started(tab, *id, started);
  return replies::FillDownOut{rows, mode, std::move(value), *id};
}

}  // namespace zarnu::commands
