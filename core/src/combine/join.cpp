/*
 * Builds the SQL of a join on one key column per side and runs it for counts, for a preview or
 * into a table. The kind word becomes the join operator in one place, and the output names come
 * from one aliasing step, so the select list and the separate column list stay in step. The key
 * checks at the end work on a single table and serve the comparison as well.
 */
#include "combine/join.hpp"

#include "combine/names.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"

namespace zarnu::combine {

using engine::Connection;
using engine::quote_ident;
using view::str_rows;

namespace {

// True for the joins that keep right rows without a left partner; in those rows every left column
// is NULL, the left key included.
bool right_keeping(std::string_view kind) {
  auto word = join_word(kind);
  return word == "RIGHT JOIN" || word == "FULL OUTER JOIN";
}

// A missing, empty or negative cell counts as 0. The sign is tested first because std::stoull
// accepts a minus and would wrap "-1" to a huge number.
std::uint64_t count_cell(const std::optional<std::string>& cell) {
  if (!cell || cell->empty() || cell->front() == '-') return 0;
  return std::stoull(*cell);
}

// "FROM {left} a {word} {right} b ON a.{lk} = b.{rk}"
std::string join_from(std::string_view left_table, std::string_view right_table, std::string_view left_key,
                      std::string_view right_key, std::string_view kind) {
  return "FROM " + std::string(left_table) + " a " + join_word(kind) + " " + std::string(right_table) + " b ON a." +
         quote_ident(left_key) + " = b." + quote_ident(right_key);
}

}  // namespace

std::string join_word(std::string_view kind) {
  if (kind == "left") return "LEFT JOIN";
  if (kind == "right") return "RIGHT JOIN";
  if (kind == "full") return "FULL OUTER JOIN";
  // Any word other than the three above falls through to an inner join; no error is raised.
  return "JOIN";
}

std::vector<std::pair<std::string, std::string>> join_alias(std::span<const std::string> left,
                                                            std::span<const std::string> right,
                                                            std::string_view right_key) {
  // All left names are taken before any right name is claimed, so left columns keep their names.
  // Left id, name with right id, name, Name and the right key id gives "name 2" and "Name 3".
  TakenNames taken;
  for (const auto& name : left) taken.add(name);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& name : right) {
    // Skipped before it is claimed, so the right key never uses up a name that another right
    // column could have.
    if (name == right_key) continue;
    out.emplace_back(name, taken.claim(name));
  }
  return out;
}

std::vector<std::string> join_select(std::span<const std::string> left, std::span<const std::string> right,
                                     std::string_view left_key, std::string_view right_key, std::string_view kind,
                                     bool rename) {
  std::vector<std::string> items;
  const bool keeps_right = right_keeping(kind);
  for (const auto& name : left) {
    // A row that exists only on the right has no left key, so the right one fills in. For left and
    // inner joins the left key is enough, as every result row has a left row.
    if (keeps_right && name == left_key) {
      std::string item = "COALESCE(a." + quote_ident(left_key) + ", b." + quote_ident(right_key) + ")";
      // The COALESCE expression has no column name of its own, so it needs the alias; a plain left
      // column below keeps its name without one.
      if (rename) item += " AS " + quote_ident(left_key);
      items.push_back(std::move(item));
    } else {
      items.push_back("a." + quote_ident(name));
    }
  }
  for (const auto& [own, output] : join_alias(left, right, right_key))
    items.push_back("b." + quote_ident(own) + (rename ? " AS " + quote_ident(output) : std::string()));
  return items;
}

// Lists the names in the order in which join_select lists its items; a change to the order of one
// must be made in the other.
std::vector<std::string> join_columns(std::span<const std::string> left, std::span<const std::string> right,
                                      std::string_view right_key) {
  std::vector<std::string> out(left.begin(), left.end());
  for (auto& [own, output] : join_alias(left, right, right_key)) out.push_back(std::move(output));
  return out;
}

std::expected<JoinStats, Failure> join_preview(Connection& con, std::string_view left_table,
                                               std::string_view right_table, std::string_view left_key,
                                               std::string_view right_key, std::string_view kind) {
  const std::string l(left_table), r(right_table), lk = quote_ident(left_key), rk = quote_ident(right_key);
  // The matched counts use IN, so a row counts once however many partners it has, while the last
  // count runs the real join. With left keys 1, 1, 2 and right keys 1, 1 both matched counts are
  // 2, yet an inner join has 4 rows. A NULL key matches nothing.
  const std::string sql = "SELECT (SELECT count(*) FROM " + l + "), (SELECT count(*) FROM " + r +
                          "), (SELECT count(*) FROM " + l + " a WHERE a." + lk + " IN (SELECT b." + rk + " FROM " + r +
                          " b)), (SELECT count(*) FROM " + r + " b WHERE b." + rk + " IN (SELECT a." + lk + " FROM " +
                          l + " a)), (SELECT count(*) FROM " + l + " a " + join_word(kind) + " " + r + " b ON a." + lk +
                          " = b." + rk + ")";
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  if (rows->empty() || rows->cells.front().size() < 5)
    return std::unexpected(other_failure("The join counts returned no row"));
  const auto& row = rows->cells.front();
  // The values are given by position, so the order of the subqueries must follow the order of the
  // fields in JoinStats.
  return JoinStats{count_cell(row[0]), count_cell(row[1]), count_cell(row[2]), count_cell(row[3]),
                   count_cell(row[4])};
}

std::expected<std::vector<std::vector<std::string>>, Failure> join_preview_rows(
    Connection& con, std::string_view left_table, std::string_view right_table, std::span<const std::string> left,
    std::span<const std::string> right, std::string_view left_key, std::string_view right_key, std::string_view kind,
    std::uint64_t limit) {
  // Output names are left off because the preview returns texts by position; a caller that needs
  // headings can pair them with join_columns.
  auto items = join_select(left, right, left_key, right_key, kind, false);
  return str_rows(con,
                  "SELECT " + comma_list(items) + " " + join_from(left_table, right_table, left_key, right_key, kind) +
                      " LIMIT " + std::to_string(limit),
                  items.size());
}

std::expected<std::int64_t, Failure> join_into(Connection& con, std::string_view table, std::string_view left_table,
                                               std::string_view right_table, std::span<const std::string> left,
                                               std::span<const std::string> right, std::string_view left_key,
                                               std::string_view right_key, std::string_view kind,
                                               const std::atomic<bool>* stop) {
  // Here the items carry their output names, as they become the columns of the stored table, where
  // two columns may not share a name.
  auto items = join_select(left, right, left_key, right_key, kind, true);
  return write_numbered(con, table,
                        comma_list(items) + " " + join_from(left_table, right_table, left_key, right_key, kind), stop);
}

std::expected<std::int64_t, Failure> dupe_keys(Connection& con, std::string_view table, std::string_view key) {
  const std::string k = quote_ident(key);
  // GROUP BY gathers all NULLs into one group, so without the filter two NULL keys would count as
  // one repeated value. Keys 1, 1, 1, 2, NULL, NULL give 1: the values that repeat are counted,
  // not their rows.
  return count_of(con, "SELECT count(*) FROM (SELECT " + k + " FROM " + std::string(table) + " WHERE " + k +
                           " IS NOT NULL GROUP BY " + k + " HAVING count(*) > 1) d");
}

std::expected<std::int64_t, Failure> null_keys(Connection& con, std::string_view table, std::string_view key) {
  // Counts rows, unlike dupe_keys, so the keys 1, NULL, NULL give 2.
  return count_of(con, "SELECT count(*) FROM " + std::string(table) + " WHERE " + quote_ident(key) + " IS NULL");
}

}  // namespace zarnu::combine
