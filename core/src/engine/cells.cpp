#include "engine/cells.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include "engine/counts.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

// The row store's own reader when `data` is still the load's view of it: naming a few hundred of its columns
// costs a fraction of naming them through the view, which binds every column each time.
std::optional<std::string> store_reader(Connection& con) {
  auto found = con.fetch(
      "SELECT sql FROM duckdb_views() WHERE database_name = current_database() AND schema_name = current_schema() "
      "AND view_name = 'data'");
  if (!found || found->cells.size() != 1 || found->cells[0].empty() || !found->cells[0][0]) return std::nullopt;
  const std::string& sql = *found->cells[0][0];
  const std::size_t at = sql.find("read_parquet(");
  const std::size_t end = sql.rfind(')');
  if (at == std::string::npos || end == std::string::npos || end < at ||
      sql.find("file_row_number AS __rid") == std::string::npos)
    return std::nullopt;
  return sql.substr(at, end + 1 - at);
}

}  // namespace

std::expected<std::optional<Cells>, Failure> Cells::of(Connection& con, const std::vector<std::string>& cols,
                                                       std::string_view relation) {
  Cells cells;
  std::vector<std::string_view> names;
  for (const std::string& col : cols)
    if (cells.at_.emplace(col, names.size()).second) names.push_back(col);
  if (names.size() <= NARROW_COLUMNS) return std::nullopt;
  auto rows = con.fetch(fill_in("SELECT count(*) FROM (SELECT 1 FROM {} LIMIT {})",
                                {relation, std::to_string(MOST_CELL_ROWS + 1)}));
  ZARNU_PROPAGATE(rows);
  const auto n = static_cast<std::uint64_t>(rows->cells.empty() ? 0 : count_at(rows->cells[0], 0));
  if (n > MOST_CELL_ROWS || n * names.size() > MOST_CELLS) return std::nullopt;

  static std::atomic<std::uint64_t> next{0};
  cells.table_ = "__cells_" + std::to_string(next.fetch_add(1));
  // Built a few hundred columns at a time: one statement naming every column of a wide relation costs far more
  // than its share.
  constexpr std::size_t PER_STATEMENT = 500;
  const std::optional<std::string> store = relation == "data" ? store_reader(con) : std::nullopt;
  const std::string_view source = store ? std::string_view(*store) : relation;
  for (std::size_t first = 0; first < names.size(); first += PER_STATEMENT) {
    const std::size_t end = std::min(names.size(), first + PER_STATEMENT);
    std::string values;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) values += ", ";
      values += fill_in("CAST({} AS VARCHAR)", {quote_ident(names[i])});
    }
    // Two lists of one length unnest side by side: each cell beside its column's position.
    const std::string select = fill_in("SELECT unnest(range({}, {}))::INTEGER AS c, unnest([{}]) AS {} FROM {}",
                                       {std::to_string(first), std::to_string(end), values, CELL_VALUE, source});
    ZARNU_PROPAGATE(con.run(first == 0 ? fill_in("CREATE OR REPLACE TEMP TABLE {} AS {};", {cells.table_, select})
                                       : fill_in("INSERT INTO {} {};", {cells.table_, select})));
  }
  return cells;
}

bool Cells::holds(const std::vector<std::string>& cols) const {
  for (const std::string& col : cols)
    if (!at_.contains(col)) return false;
  return true;
}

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
