/*
 * Compares two tables by joining them in full on their keys and naming a status for each joined
 * row. The fields common to both sides are worked out first; the status expression, the output
 * names and the select lists are all built from that one list and rely on its order. The preview
 * counts, the preview rows and the stored table share the same join and status texts, so they
 * classify rows alike.
 */
#include "combine/compare.hpp"

#include <algorithm>

#include "combine/join.hpp"
#include "combine/names.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"

namespace zarnu::combine {

using engine::Connection;
using engine::quote_ident;
using view::str_rows;

namespace {

// The marker is true on every real row, so after the outer join a NULL marker means that this side
// had no partner. The key could not tell this, since it may be NULL in a real row too.
std::string wrapped(std::string_view table) {
  return "(SELECT *, true AS __has FROM " + std::string(table) + ")";
}

// NULL keys never equal each other, so a left row with a NULL key ends up as removed and a right
// one as added. Repeated keys multiply: a key on 2 left and 3 right rows gives 6 joined rows, each
// with its own status.
std::string full_join(std::string_view left_table, std::string_view right_table, std::string_view left_key,
                      std::string_view right_key) {
  return "FROM " + wrapped(left_table) + " a FULL OUTER JOIN " + wrapped(right_table) + " b ON a." +
         quote_ident(left_key) + " = b." + quote_ident(right_key);
}

// Turns a signed count into the unsigned type of the stats; a negative number becomes 0 instead of
// wrapping to a huge one.
std::uint64_t counted(std::int64_t n) {
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

// The members are written by hand, so a field added to CompareStats reaches the JSON only when it
// is added here too.
void write(json::Writer& w, const CompareStats& stats) {
  w.begin_object();
  w.member("added", stats.added);
  w.member("removed", stats.removed);
  w.member("changed", stats.changed);
  w.member("unchanged", stats.unchanged);
  w.member("left_dupe_keys", stats.left_dupe_keys);
  w.member("right_dupe_keys", stats.right_dupe_keys);
  w.member("left_null_keys", stats.left_null_keys);
  w.member("right_null_keys", stats.right_null_keys);
  w.member("fields", stats.fields);
  w.end_object();
}

std::vector<std::string> compare_fields(std::span<const std::string> left, std::span<const std::string> right,
                                        std::string_view left_key, std::string_view right_key) {
  std::vector<std::string> out;
  for (const auto& name : left) {
    // Both key names are left out even where the other side uses one for an ordinary column. With
    // left id, code, name, right code, id, name and the keys id and code, only name is compared.
    if (name == left_key || name == right_key) continue;
    if (std::find(right.begin(), right.end(), name) != right.end()) out.push_back(name);
  }
  return out;
}

// IS DISTINCT FROM yields true or false even for NULL operands, where a plain <> would yield NULL
// and let a change from a value to NULL pass as unchanged.
std::string differs_sql(std::span<const std::string> fields) {
  if (fields.empty()) return "false";
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += " OR ";
    const std::string q = quote_ident(field);
    out += "a." + q + " IS DISTINCT FROM b." + q;
  }
  return out;
}

// The order of the branches matters: an unpaired row has NULL in all columns of the absent side
// and would often count as changed if the fields were tested before the markers.
std::string status_sql(std::span<const std::string> fields) {
  return "CASE WHEN a.__has IS NULL THEN 'added' WHEN b.__has IS NULL THEN 'removed' WHEN " + differs_sql(fields) +
         " THEN 'changed' ELSE 'unchanged' END";
}

std::vector<std::string> compare_columns(std::span<const std::string> left, std::span<const std::string> right,
                                         std::string_view left_key, std::string_view right_key) {
  const auto fields = compare_fields(left, right, left_key, right_key);
  TakenNames taken;
  taken.add(left_key);
  for (const auto& field : fields) taken.add(field);
  std::vector<std::string> others;
  // The key and all fields are taken before the first claim, so a real column already called "name
  // (other)" keeps its name and the derived one gives way.
  for (const auto& field : fields) others.push_back(taken.claim(field + " (other)"));
  // With key id and fields name, status the result is id, compare status, name, name (other),
  // status, status (other).
  std::string status = taken.has("status") ? taken.claim("compare status") : std::string("status");

  std::vector<std::string> out{std::string(left_key), std::move(status)};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out.push_back(fields[i]);
    out.push_back(std::move(others[i]));
  }
  return out;
}

std::string compare_status_name(std::span<const std::string> left, std::span<const std::string> right,
                                std::string_view left_key, std::string_view right_key) {
  // The status always stands second, right after the key, even when there are no fields.
  return compare_columns(left, right, left_key, right_key)[1];
}

std::expected<CompareStats, Failure> compare_preview(Connection& con, std::string_view left_table,
                                                     std::string_view right_table, std::span<const std::string> left,
                                                     std::span<const std::string> right, std::string_view left_key,
                                                     std::string_view right_key) {
  CompareStats stats;
  stats.fields = compare_fields(left, right, left_key, right_key);
  // Grouping returns no row for a status that never occurs, so its count stays at the default 0.
  // The counts are of joined rows, so repeated keys raise them.
  auto rows = con.fetch("SELECT " + status_sql(stats.fields) + " AS s, count(*) " +
                        full_join(left_table, right_table, left_key, right_key) + " GROUP BY 1");
  ZARNU_PROPAGATE(rows);
  for (const auto& row : rows->cells) {
    if (row.size() < 2 || !row[0] || !row[1]) continue;
    const std::uint64_t n = counted(std::stoll(*row[1]));
    if (*row[0] == "added") stats.added = n;
    if (*row[0] == "removed") stats.removed = n;
    if (*row[0] == "changed") stats.changed = n;
    if (*row[0] == "unchanged") stats.unchanged = n;
  }
  // These checks read the tables themselves, not the join, where repeated keys would already have
  // multiplied the rows. The first one that fails ends the preview with its failure.
  auto left_dupes = dupe_keys(con, left_table, left_key);
  ZARNU_PROPAGATE(left_dupes);
  auto right_dupes = dupe_keys(con, right_table, right_key);
  ZARNU_PROPAGATE(right_dupes);
  auto left_nulls = null_keys(con, left_table, left_key);
  ZARNU_PROPAGATE(left_nulls);
  auto right_nulls = null_keys(con, right_table, right_key);
  ZARNU_PROPAGATE(right_nulls);
  stats.left_dupe_keys = counted(*left_dupes);
  stats.right_dupe_keys = counted(*right_dupes);
  stats.left_null_keys = counted(*left_nulls);
  stats.right_null_keys = counted(*right_nulls);
  return stats;
}

std::expected<std::vector<std::vector<std::string>>, Failure> compare_preview_rows(
    Connection& con, std::string_view left_table, std::string_view right_table, std::span<const std::string> left,
    std::span<const std::string> right, std::string_view left_key, std::string_view right_key, std::uint64_t limit) {
  const auto fields = compare_fields(left, right, left_key, right_key);
  const std::string status = status_sql(fields);
  // The items must follow the order of compare_columns, since the rows come back as bare texts
  // without names. The key is taken from whichever side has the row.
  std::vector<std::string> items{"CAST(COALESCE(a." + quote_ident(left_key) + ", b." + quote_ident(right_key) +
                                     ") AS VARCHAR)",
                                 status};
  for (const auto& field : fields) {
    items.push_back("CAST(a." + quote_ident(field) + " AS VARCHAR)");
    items.push_back("CAST(b." + quote_ident(field) + " AS VARCHAR)");
  }
  // The whole status expression serves as the operand of an outer CASE that ranks the words.
  // Sorting comes before the limit, so unchanged rows show only when the others leave room.
  return str_rows(con,
                  "SELECT " + comma_list(items) + " " + full_join(left_table, right_table, left_key, right_key) +
                      " ORDER BY CASE " + status +
                      " WHEN 'changed' THEN 0 WHEN 'added' THEN 1 WHEN 'removed' THEN 2 ELSE 3 END LIMIT " +
                      std::to_string(limit),
                  items.size());
}

std::expected<std::int64_t, Failure> compare_into(Connection& con, std::string_view table,
                                                  std::string_view left_table, std::string_view right_table,
                                                  std::span<const std::string> left,
                                                  std::span<const std::string> right, std::string_view left_key,
                                                  std::string_view right_key, const std::atomic<bool>* stop) {
  const auto fields = compare_fields(left, right, left_key, right_key);
  const auto names = compare_columns(left, right, left_key, right_key);
  std::vector<std::string> items{
      "COALESCE(a." + quote_ident(left_key) + ", b." + quote_ident(right_key) + ") AS " + quote_ident(left_key),
      status_sql(fields) + " AS " + quote_ident(names[1])};
  // In names the key is at 0 and the status at 1, then each field takes two places, its own name
  // first. The right-hand name of field i is thus at 3 + 2 * i: 3 for the first field, 5 for the
  // second.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string q = quote_ident(fields[i]);
    items.push_back("a." + q + " AS " + q);
    items.push_back("b." + q + " AS " + quote_ident(names[3 + 2 * i]));
  }
  // The text passed on begins with the select items, without the word SELECT.
  return write_numbered(con, table, comma_list(items) + " " + full_join(left_table, right_table, left_key, right_key),
                        stop);
}

}  // namespace zarnu::combine
