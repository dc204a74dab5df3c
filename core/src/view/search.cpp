/*
 * Turns a text search into SQL over a relation or a kept table of cells, runs it on the caller's
 * connection, and parses the text cells that come back into hits. The containment test from
 * contains_test is shared by the three searches, so they agree on what holding the needle means.
 * The two find functions ask for one row, the nearest past a starting position; search_in unfolds
 * rows into one scored line per column. Fuzzy search first runs a small statement to get the
 * needle as the engine reads it, then builds its scoring from that. A failed statement is passed
 * up, and an answer of the wrong shape becomes a failure too.
 */
#include "view/search.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "engine/cells.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "view/rows.hpp"

namespace zarnu::view {
namespace {

template <class T>
std::optional<T> number(const std::optional<std::string>& cell) {
  // NULL, a cell that isn't a number, one out of range for T and one with trailing characters all
  // give nothing: "12" reads as 12, "12a" does not.
  if (!cell) return std::nullopt;
  T n{};
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), n);
  if (ec != std::errc() || end != cell->data() + cell->size()) return std::nullopt;
  return n;
}

Failure unreadable_answer() {
  return other_failure("The search answer could not be read.");
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The comparison needle as the engine sees it: cells are lowered by the engine's lower(), so the needle is too,
// or its length and similarity would not agree with theirs.
struct Needle {
  std::string literal;  // quoted
  // Counted by the engine in characters, not bytes, so it compares directly with length() of a
  // cell.
  std::string length;
  // Only 0 to 9, in the order they stand in the needle, so similarity can put it between quotes
  // without escaping.
  std::string digits;
};

std::expected<Needle, Failure> comparison_needle(engine::Connection& con, std::string_view needle, bool case_sensitive) {
  const std::string lit = engine::quote_literal(needle);
  const std::string e = case_sensitive ? lit : "lower(" + lit + ")";
  auto rows = con.fetch("SELECT " + e + ", length(" + e + ")");
  ZARNU_PROPAGATE(rows);
  if (rows->size() != 1 || rows->cells[0].size() != 2 || !rows->cells[0][0] || !rows->cells[0][1])
    return std::unexpected(unreadable_answer());
  Needle out{engine::quote_literal(*rows->cells[0][0]), *rows->cells[0][1], {}};
  for (char ch : *rows->cells[0][0])
    if (ch >= '0' && ch <= '9') out.digits += ch;
  return out;
}

// Scores the SQL expression t against the needle. The length and digit checks come first, so with
// the needle "item 12" a cell "item 13" gets 0.0 however alike the letters are. A NULL t fails the
// condition and gets 0.0 as well.
std::string similarity(std::string_view t, const Needle& needle) {
  return engine::fill_in(
      "CASE WHEN abs(length({}) - {}) <= {} AND regexp_replace({}, '[^0-9]', '', 'g') = '{}' THEN "
      "jaro_winkler_similarity({}, {}) ELSE 0.0 END",
      {t, needle.length, "2", t, needle.digits, t, needle.literal});
}

}  // namespace

// The needle's own wildcards are escaped before the outer % signs go on, so "50%" becomes '%50\%%'
// and matches a literal percent sign. like_escape also doubles single quotes, which is why plain
// quotes are enough here.
std::string contains_test(std::string_view column, std::string_view needle, bool case_sensitive) {
  return engine::fill_in("{} {} {} ESCAPE '\\'",
                 {engine::quote_ident(column), case_sensitive ? "LIKE" : "ILIKE", "'%" + like_escape(needle) + "%'"});
}

std::expected<std::optional<FindHit>, Failure> find_in(engine::Connection& con, std::string_view relation,
                                                       std::string_view pos_col, std::span<const std::string> columns,
                                                       std::string_view needle, std::int64_t from, bool backwards,
                                                       bool case_sensitive) {
  if (columns.empty() || needle.empty()) return std::nullopt;
  std::vector<std::string> tests;
  std::string which = "CASE";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    tests.push_back(contains_test(columns[i], needle, case_sensitive));
    // CASE stops at the first true test, so a row with several matches reports the earliest
    // column. The ELSE 0 is not reached, since WHERE keeps only rows where some test is true.
    which += " WHEN " + tests.back() + " THEN " + std::to_string(i);
  }
  which += " ELSE 0 END";
  // The comparison is strict, so the row at `from` is not found again; a search that should
  // include position 0 has to start at -1.
  const std::string sql = engine::fill_in("SELECT {}, __rid, {} FROM {} WHERE {} {} {} AND ({}) ORDER BY {} {} LIMIT 1",
                                  {pos_col, which, relation, pos_col, backwards ? "<" : ">", std::to_string(from),
                                   join(tests, " OR "), pos_col, backwards ? "DESC" : "ASC"});
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  if (rows->empty()) return std::nullopt;
  const auto& row = rows->cells[0];
  if (row.size() != 3) return std::unexpected(unreadable_answer());
  auto pos = number<std::int64_t>(row[0]), rid = number<std::int64_t>(row[1]), col = number<std::int64_t>(row[2]);
  if (!pos || !rid || !col) return std::unexpected(unreadable_answer());
  return FindHit{*pos, *rid, *col};
}

std::expected<std::optional<FindHit>, Failure> find_in_cells(engine::Connection& con, std::string_view table,
                                                             std::size_t width, std::span<const std::size_t> positions,
                                                             std::string_view needle, std::int64_t from,
                                                             bool backwards, bool case_sensitive) {
  if (positions.empty() || needle.empty()) return std::nullopt;
  const std::string row(engine::CELL_ROW), column(engine::CELL_COLUMN);
  std::string which;
  // When the positions cover the full width, the column condition would exclude nothing and is
  // left out.
  if (positions.size() < width) {
    which = " AND " + column + " IN (";
    for (std::size_t i = 0; i < positions.size(); ++i) which += (i ? ", " : "") + std::to_string(positions[i]);
    which += ")";
  }
  // Each matching cell is its own row in this table, so grouping by row gathers the matching
  // columns of the nearest row into one list such as "1,4".
  const std::string sql = engine::fill_in(
      "SELECT {}, string_agg({}::VARCHAR, ',') FROM {} WHERE {} {} {}{} AND {} GROUP BY {} ORDER BY {} {} LIMIT 1",
      {row, column, engine::quote_ident(table), row, backwards ? "<" : ">", std::to_string(from), which,
       contains_test(engine::CELL_VALUE, needle, case_sensitive), row, row, backwards ? "DESC" : "ASC"});
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  if (rows->empty()) return std::nullopt;
  const auto& hit = rows->cells[0];
  if (hit.size() != 2 || !hit[1]) return std::unexpected(unreadable_answer());
  auto rid = number<std::int64_t>(hit[0]);
  if (!rid) return std::unexpected(unreadable_answer());
  // The first of the searched columns, in their order, among those holding the text.
  std::set<std::size_t> holding;
  std::string_view list = *hit[1];
  while (!list.empty()) {
    // Without a further comma, find gives npos, and the cap makes the last number run to the end
    // of the list. For "3,12" the loop reads "3", drops two characters, then reads "12" and
    // empties the list.
    const std::size_t comma = std::min(list.find(','), list.size());
    auto at = number<std::size_t>(std::string(list.substr(0, comma)));
    if (!at) return std::unexpected(unreadable_answer());
    holding.insert(*at);
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  // The aggregated list follows no set order, so the caller's order decides: with positions {4, 1}
  // and the list "1,4" the hit is index 0, column 4.
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (holding.contains(positions[i])) return FindHit{*rid, *rid, static_cast<std::int64_t>(i)};
  return std::unexpected(unreadable_answer());
}

std::expected<std::vector<SearchHit>, Failure> search_in(engine::Connection& con, std::string_view relation,
                                                         std::string_view pos_col, std::span<const std::string> columns,
                                                         std::string_view needle, SearchFlags flags,
                                                         std::uint64_t limit, const std::function<bool()>& stopped) {
  if (columns.empty() || needle.empty()) return std::vector<SearchHit>{};
  // Set only in fuzzy mode; from here on its presence selects the scoring, filter, threshold and
  // order.
  std::optional<Needle> near;
  if (flags.fuzzy) {
    auto got = comparison_needle(con, needle, flags.case_sensitive);
    ZARNU_PROPAGATE(got);
    near = std::move(*got);
    if (stopped && stopped()) return std::unexpected(cancelled_failure());
  }
  std::vector<std::string> indexes, values, scores, tests;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string q = engine::quote_ident(columns[i]);
    tests.push_back(contains_test(columns[i], needle, flags.case_sensitive));
    indexes.push_back(std::to_string(i));
    // The cut applies only to the text handed back; tests and scores read the whole cell.
    values.push_back("left(coalesce(CAST(" + q + " AS VARCHAR), ''), " + std::to_string(SEARCH_TEXT_CHARS) + ")");
    if (!near) {
      scores.push_back("CASE WHEN " + tests.back() + " THEN 1.0 ELSE 0.0 END");
      continue;
    }
    const std::string e = flags.case_sensitive ? "CAST(" + q + " AS VARCHAR)" : "lower(CAST(" + q + " AS VARCHAR))";
    // A cell scores as a whole and word by word, and the best counts. For the needle "invoice",
    // the cell "invoise 12" fails whole on length and digits, but its word "invoise" scores about
    // 0.943 and passes 0.94. The coalesce covers a NULL cell, which has no words.
    scores.push_back(
        engine::fill_in("CASE WHEN {} THEN 1.0 ELSE greatest({}, coalesce(list_max(list_transform(string_split_regex({}, "
                "'[\\s[:punct:]]+'), x -> {})), 0.0)) END",
                {tests.back(), similarity(e, *near), e, similarity("x", *near)}));
  }
  // Plain mode drops rows without a match before they are unfolded. Fuzzy mode can't, because a
  // similar cell need not contain the needle.
  const std::string filter = near ? "" : "WHERE " + join(tests, " OR ");
  // The three lists have one entry per column and are unnested side by side, so index, text and
  // score stay together. Plain scores are 1.0 or 0.0, and 0.5 removes the columns that don't match
  // in a row kept for another one.
  const std::string sql = engine::fill_in(
      "SELECT p, c, v, s FROM (SELECT {} AS p, unnest([{}]) AS c, unnest([{}]) AS v, unnest([{}]) AS s FROM {} {}) "
      "WHERE s >= {} {} LIMIT {}",
      {pos_col, join(indexes, ", "), join(values, ", "), join(scores, ", "), relation, filter, near ? "0.94" : "0.5",
       near ? "ORDER BY s DESC, p" : "", std::to_string(limit)});
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  std::vector<SearchHit> out;
  out.reserve(rows->size());
  for (const auto& row : rows->cells) {
    if (row.size() != 4) return std::unexpected(unreadable_answer());
    auto pos = number<std::uint64_t>(row[0]);
    auto col = number<std::size_t>(row[1]);
    auto score = number<double>(row[3]);
    if (!pos || !col || !score) return std::unexpected(unreadable_answer());
    out.push_back(SearchHit{*pos, *col, row[2].value_or(""), *score});
  }
  return out;
}

}  // namespace zarnu::view
