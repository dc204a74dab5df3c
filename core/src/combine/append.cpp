/*
 * Builds and runs the SQL that puts the rows of one relation under those of another. The slots
 * settle the combined columns, and the column list, the union text, the stored table and the
 * preview all derive from them, so their names and order agree. The functions that take a
 * connection run their statement on it and hand an engine failure back to the caller. Relations
 * and the target table enter the SQL as given, while column names are quoted.
 */
#include "combine/append.hpp"

#include <algorithm>
#include <optional>

#include "combine/names.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"

namespace zarnu::combine {

using engine::Connection;
using engine::quote_ident;
using view::str_rows;

namespace {

// One combined column: its output name and the column each side reads into it, if any.
struct Slot {
  std::string name;
  // Empty when the left input lacks the column, whose left rows then hold NULL; at least one of
  // the two sides is set.
  std::optional<std::string> left;
  std::optional<std::string> right;
};

// All left names are taken before the first right name is claimed, so only right columns are ever
// renamed. Left id, Name with right name, id gives three slots: id from both sides, Name from the
// left alone and "name 2" from the right alone.
std::vector<Slot> slots_of(std::span<const std::string> left, std::span<const std::string> right) {
  std::vector<Slot> slots;
  TakenNames taken;
  for (const auto& name : left) {
    taken.add(name);
    slots.push_back({name, name, std::nullopt});
  }
  for (const auto& name : right) {
    // The match is exact, case included, and slots that came from the right have no left name, so
    // they never absorb a later right column.
    auto shared = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.left == name; });
    if (shared != slots.end()) {
      if (!shared->right) shared->right = name;
      continue;
    }
    slots.push_back({taken.claim(name), std::nullopt, name});
  }
  return slots;
}

// UNION ALL pairs columns by position, not by name, so both sides must list every slot in the same
// order; NULL holds the place of a column the side lacks.
std::string side_items(const std::vector<Slot>& slots, bool left_side) {
  std::vector<std::string> items;
  for (const auto& slot : slots) {
    const auto& own = left_side ? slot.left : slot.right;
    items.push_back((own ? quote_ident(*own) : std::string("NULL")) + " AS " + quote_ident(slot.name));
  }
  return comma_list(items);
}

// Asks TakenNames instead of comparing strings directly, so the check follows the same rule for
// equal names as the column naming.
bool names_row_number(std::span<const std::string> cols) {
  TakenNames names;
  for (const auto& name : cols) names.add(name);
  return names.has("file_row_number");
}

}  // namespace

std::vector<std::string> append_cols(std::span<const std::string> left, std::span<const std::string> right) {
  std::vector<std::string> out;
  for (auto& slot : slots_of(left, right)) out.push_back(std::move(slot.name));
  return out;
}

// Both halves come from one slot list, which keeps their column counts equal as the union
// requires.
std::string append_sql(std::string_view left_relation, std::string_view right_relation,
                       std::span<const std::string> left, std::span<const std::string> right) {
  const auto slots = slots_of(left, right);
  return "SELECT " + side_items(slots, true) + " FROM " + std::string(left_relation) + " UNION ALL SELECT " +
         side_items(slots, false) + " FROM " + std::string(right_relation);
}

std::expected<std::int64_t, Failure> append_into(Connection& con, std::string_view table,
                                                 std::string_view left_relation, std::string_view right_relation,
                                                 std::span<const std::string> left,
                                                 std::span<const std::string> right) {
  // A source column of that name would hide the reader's row number; number the union as it comes instead.
  if (names_row_number(left) || names_row_number(right)) {
    // row_number() counts from 1, so taking 1 away starts the ids at 0. The union sits in a
    // subquery so that one numbering runs through both halves.
    if (auto made = con.run("CREATE OR REPLACE TABLE " + std::string(table) +
                            " AS SELECT CAST(row_number() OVER () AS BIGINT) - 1 AS __rid, t.* FROM (" +
                            append_sql(left_relation, right_relation, left, right) + ") t;");
        !made)
      return std::unexpected(made.error());
    return table_count(con, table);
  }
  const auto slots = slots_of(left, right);
  const std::string l(left_relation), r(right_relation);
  // Here both relations must offer file_row_number, which starts at 0. The right side is shifted
  // by the left row count: with 3 left rows the left ids are 0 to 2 and the first right row gets 0
  // + 3 = 3.
  auto made = con.run("CREATE OR REPLACE TABLE " + std::string(table) +
                      " AS SELECT file_row_number AS __rid, " + side_items(slots, true) + " FROM " + l +
                      " UNION ALL SELECT file_row_number + (SELECT count(*) FROM " + l + ") AS __rid, " +
                      side_items(slots, false) + " FROM " + r + ";");
  ZARNU_PROPAGATE(made);
  return table_count(con, table);
}

std::expected<JoinStats, Failure> append_stats(Connection& con, std::string_view left_relation,
                                               std::string_view right_relation) {
  auto rows = con.fetch("SELECT (SELECT count(*) FROM " + std::string(left_relation) + "), (SELECT count(*) FROM " +
                        std::string(right_relation) + ")");
  ZARNU_PROPAGATE(rows);
  // The cells are optional, so both are checked before they are dereferenced below.
  if (rows->empty() || rows->cells.front().size() < 2 || !rows->cells.front()[0] || !rows->cells.front()[1])
    return std::unexpected(other_failure("The row counts returned no row"));
  const auto read = [](const std::string& cell) -> std::uint64_t {
    const long long n = std::stoll(cell);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  };
  JoinStats stats;
  stats.left_rows = read(*rows->cells.front()[0]);
  stats.right_rows = read(*rows->cells.front()[1]);
  // An append drops no row, so the result is the plain sum; the matched counts keep their default
  // of 0.
  stats.result_rows = stats.left_rows + stats.right_rows;
  return stats;
}

std::expected<std::vector<std::vector<std::string>>, Failure> append_preview_rows(
    Connection& con, std::string_view left_relation, std::string_view right_relation,
    std::span<const std::string> left, std::span<const std::string> right, std::uint64_t limit) {
  // The limit applies to the union as a whole, not to each side. The width passed last comes from
  // the same slots as the select list, so the two agree.
  return str_rows(con,
                  "SELECT * FROM (" + append_sql(left_relation, right_relation, left, right) + ") t LIMIT " +
                      std::to_string(limit),
                  append_cols(left, right).size());
}

}  // namespace zarnu::combine
