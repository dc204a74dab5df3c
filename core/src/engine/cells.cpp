/*
 * Turns a wide relation into a table with one record per cell, and reads that table back as counts
 * per column or as whole rows. Building first checks width and size and may decline the relation.
 * It then writes one SELECT per 500 columns and runs them into a temporary table, or over several
 * connections into part tables that one statement merges into a kept table. Counting needs the
 * object, whose map from name to position finds the columns, whereas reading rows takes just a
 * kept table's name and width.
 */
#include "engine/cells.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "engine/counts.hpp"
#include "engine/database.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

// The connections that build a kept table side by side.
constexpr std::size_t BUILDERS = 4;

// The row store's own reader when `data` is still the load's view of it: naming a few hundred of its columns
// costs a fraction of naming them through the view, which binds every column each time.
std::optional<std::string> store_reader(Connection& con) {
  auto found = con.fetch(
      "SELECT sql FROM duckdb_views() WHERE database_name = current_database() AND schema_name = current_schema() "
      "AND view_name = 'data'");
  if (!found || found->cells.size() != 1 || found->cells[0].empty() || !found->cells[0][0]) return std::nullopt;
  const std::string& sql = *found->cells[0][0];
  // The reader call runs from read_parquet( to the last closing bracket: a view ending in FROM
  // read_parquet('a.parquet') gives read_parquet('a.parquet'). The view must also alias
  // file_row_number as __rid, because the caller names file_row_number itself once it bypasses the
  // view.
  const std::size_t at = sql.find("read_parquet(");
  const std::size_t end = sql.rfind(')');
  if (at == std::string::npos || end == std::string::npos || end < at ||
      sql.find("file_row_number AS __rid") == std::string::npos)
    return std::nullopt;
  return sql.substr(at, end + 1 - at);
}

}  // namespace

std::expected<std::optional<Cells>, Failure> Cells::of(Connection& con, const std::vector<std::string>& cols,
                                                       std::string_view relation, std::string_view keep) {
  Cells cells;
  std::vector<std::string_view> names;
  for (const std::string& col : cols)
    if (cells.at_.emplace(col, names.size()).second) names.push_back(col);
  if (names.size() <= NARROW_COLUMNS) return std::nullopt;
  const std::optional<std::string> store = relation == "data" ? store_reader(con) : std::nullopt;
  const std::string_view source = store ? std::string_view(*store) : relation;
  // The LIMIT ends the count one row past the maximum, enough to see that a relation is too long
  // without counting it all.
  auto rows = con.fetch(fill_in("SELECT count(*) FROM (SELECT 1 FROM {} LIMIT {})",
                                {source, std::to_string(MOST_CELL_ROWS + 1)}));
  ZARNU_PROPAGATE(rows);
  const auto n = static_cast<std::uint64_t>(rows->cells.empty() ? 0 : count_at(rows->cells[0], 0));
  // Both limits apply: at 100 columns the cell limit allows 20000 rows.
  if (n > MOST_CELL_ROWS || n * names.size() > MOST_CELLS) return std::nullopt;

  // The number is shared by the whole process, so two builds running at once in it do not pick the
  // same table or part names.
  static std::atomic<std::uint64_t> next{0};
  cells.table_ = "__cells_" + std::to_string(next.fetch_add(1));
  // Built a few hundred columns at a time: one statement naming every column of a wide relation costs far more
  // than its share.
  constexpr std::size_t PER_STATEMENT = 500;
  const std::string rid = keep.empty() ? "" : fill_in("{} AS {}, ", {store ? "file_row_number" : "__rid", CELL_ROW});
  std::vector<std::string> selects;
  for (std::size_t first = 0; first < names.size(); first += PER_STATEMENT) {
    // 1200 columns give the position ranges 0-499, 500-999 and 1000-1199; SQL's range leaves out
    // its end just as this loop does.
    const std::size_t end = std::min(names.size(), first + PER_STATEMENT);
    std::string values;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) values += ", ";
      values += fill_in("CAST({} AS VARCHAR)", {quote_ident(names[i])});
    }
    // Two lists of one length unnest side by side: each cell beside its column's position.
    selects.push_back(fill_in("SELECT {}unnest(range({}, {}))::INTEGER AS {}, unnest([{}]) AS {} FROM {}",
                              {rid, std::to_string(first), std::to_string(end), CELL_COLUMN, values, CELL_VALUE,
                               source}));
  }
  if (keep.empty()) {
    for (std::size_t i = 0; i < selects.size(); ++i)
      ZARNU_PROPAGATE(con.run(i == 0 ? fill_in("CREATE OR REPLACE TEMP TABLE {} AS {};", {cells.table_, selects[i]})
                                     : fill_in("INSERT INTO {} {};", {cells.table_, selects[i]})));
    return cells;
  }

  // Most of a statement's cost is planning it, which the engine does on one thread: a few connections build parts
  // side by side, then one statement puts them together in row id order, so that a page reads the few row groups
  // that hold its rows.
  std::vector<Connection> others;
  // There is no use for more builders than statements: 1200 columns make three SELECTs, so at most
  // three connections work.
  const std::size_t workers = std::min<std::size_t>({BUILDERS, selects.size(), std::max(1u, standard_threads())});
  // A connection that cannot be shared is skipped; the build goes on with fewer, down to the
  // caller's own.
  for (std::size_t k = 1; k < workers; ++k)
    if (auto shared = con.share()) others.push_back(std::move(*shared));
  // The parts are ordinary tables, not TEMP ones, because a temporary table is visible only to the
  // connection that made it and the merge reads them all from one.
  std::vector<std::string> parts(others.size() + 1);
  for (std::size_t k = 0; k < parts.size(); ++k) parts[k] = cells.table_ + "_" + std::to_string(k);
  std::atomic<std::size_t> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::optional<Failure>> failures(parts.size());
  // Elements are char rather than bool because vector<bool> packs its flags into shared words,
  // which threads could not write side by side.
  std::vector<char> made(parts.size(), 0);
  // Each builder takes the next unclaimed SELECT until none is left, creating its part with the
  // first and appending the rest. After a failure the others finish the statement in hand and take
  // no more.
  auto build = [&](Connection& on, std::size_t k) {
    for (bool first = true; !stop.load();) {
      const std::size_t i = taken.fetch_add(1);
      if (i >= selects.size()) return;
      auto done = on.run(first ? fill_in("CREATE OR REPLACE TABLE {} AS {};", {parts[k], selects[i]})
                               : fill_in("INSERT INTO {} {};", {parts[k], selects[i]}));
      if (done) made[k] = 1;
      first = false;
      if (!done) {
        failures[k] = done.error();
        stop.store(true);
      }
    }
  };
  {
    // The jthreads join at the end of this block, so the parts, flags and failures are read below
    // only after every builder has finished.
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < others.size(); ++k) threads.emplace_back([&, k] { build(others[k], k + 1); });
    build(con, 0);
  }
  std::string all, drops;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    drops += fill_in("DROP TABLE IF EXISTS {};", {parts[k]});
    if (!made[k]) continue;  // every statement was taken before this worker's first
    if (!all.empty()) all += " UNION ALL ";
    all += "SELECT * FROM " + parts[k];
  }
  // If several builders failed, the one with the lowest number is reported, after the parts are
  // dropped.
  for (auto& failure : failures)
    if (failure) {
      (void)con.run(drops);
      return std::unexpected(std::move(*failure));
    }
  const std::string kept = quote_ident(keep);
  auto joined = con.run(fill_in("CREATE OR REPLACE TABLE {} AS SELECT * FROM ({}) ORDER BY {}, {};",
                                {kept, all, CELL_ROW, CELL_COLUMN}));
  (void)con.run(drops);
  // Checked only after the drops, so that a failed merge leaves no parts behind either.
  ZARNU_PROPAGATE(joined);
  // The name is stored already quoted, since count and drop put table_ into their SQL as it
  // stands.
  cells.table_ = kept;
  return cells;
}

// Rows come back as found: an id with no cells in the table is absent from the result, so a caller
// must go by rid and not by index.
std::expected<std::vector<Cells::Row>, Failure> Cells::rows(Connection& con, std::string_view table,
                                                            std::size_t width, std::uint64_t first,
                                                            std::uint64_t end) {
  std::vector<Row> out;
  if (end <= first) return out;
  auto found = con.fetch(fill_in("SELECT {}, {}, {} FROM {} WHERE {} >= {} AND {} < {} ORDER BY {}, {}",
                                 {CELL_ROW, CELL_COLUMN, CELL_VALUE, quote_ident(table), CELL_ROW,
                                  std::to_string(first), CELL_ROW, std::to_string(end), CELL_ROW, CELL_COLUMN}));
  ZARNU_PROPAGATE(found);
  for (auto& cell : found->cells) {
    const std::int64_t rid = count_at(cell, 0), at = count_at(cell, 1);
    if (rid < 0 || at < 0 || static_cast<std::uint64_t>(at) >= width || cell.size() < 3)
      return std::unexpected(other_failure("A row of the view has no row id."));
    // The ORDER BY keeps a row's cells together, so a changed id starts a new row: cells (7,0),
    // (7,1), (8,0) make two rows.
    if (out.empty() || out.back().rid != static_cast<std::uint64_t>(rid))
      out.push_back({static_cast<std::uint64_t>(rid), std::vector<std::optional<std::string>>(width)});
    out.back().cells[static_cast<std::size_t>(at)] = std::move(cell[2]);
  }
  return out;
}

bool Cells::holds(const std::vector<std::string>& cols) const {
  for (const std::string& col : cols)
    if (!at_.contains(col)) return false;
  return true;
}

// Every name must satisfy holds, because the lookups below use the found position without a test.
std::expected<std::vector<std::vector<std::int64_t>>, Failure> Cells::count(
    Connection& con, const std::vector<std::string>& cols, const std::vector<std::string>& items) const {
  std::vector<std::vector<std::int64_t>> out(cols.size(), std::vector<std::int64_t>(items.size(), 0));
  if (cols.empty()) return out;
  std::set<std::size_t> wanted;
  for (const std::string& col : cols) wanted.insert(at_.find(col)->second);
  std::string sql = "SELECT c";
  for (const std::string& item : items) sql += ", " + item;
  sql += " FROM " + table_;
  if (wanted.size() < at_.size()) {
    sql += " WHERE c IN (";
    bool first = true;
    for (std::size_t at : wanted) {
      if (!first) sql += ", ";
      first = false;
      sql += std::to_string(at);
    }
    sql += ")";
  }
  sql += " GROUP BY c";
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  // GROUP BY promises no order, so the counts are filed by position and then handed out in the
  // order of cols. A repeated name gets the same counts again, and a column without a group, as in
  // an empty table, keeps its zeros.
  std::map<std::size_t, std::vector<std::int64_t>> by_position;
  for (const auto& row : rows->cells) {
    std::vector<std::int64_t> counts(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) counts[k] = count_at(row, k + 1);
    by_position[static_cast<std::size_t>(count_at(row, 0))] = std::move(counts);
  }
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (auto found = by_position.find(at_.find(cols[i])->second); found != by_position.end()) out[i] = found->second;
  return out;
}

void Cells::drop(Connection& con) const {
  (void)con.run("DROP TABLE IF EXISTS " + table_ + ";");
}

}  // namespace zarnu::engine
