/*
 * Writes the SQL that picks and orders a view's rows; no statement is run here. rows_sql_with
 * takes the projection from base_sql_with, adds hidden de-duplication keys, appends the clauses of
 * row_filters and drops the keys from the output. Its result has no ORDER BY: where_order returns
 * that separately. Without a sort, row_keys replays the manual row moves into numeric keys and
 * manual_order_expr turns them into the order.
 */
#include "view/rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "dates/reading.hpp"
#include "engine/bad_value.hpp"
#include "engine/connection.hpp"
#include "view/date_format_of.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "redact/in_force.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using state::View;

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// rows_sql_with defines the columns and row_filters reads them, each numbering the result of its
// own dedupe_keys call, so both must see the same sets in the same order. Set 0, key 1 is
// "__dk0_1".
std::string dedupe_alias(std::size_t set, std::size_t key) {
  return "__dk" + std::to_string(set) + "_" + std::to_string(key);
}

// The names of each dedupe set that the view defines, in the set's order.
std::vector<std::vector<std::string>> dedupe_keys(std::span<const std::string> cols, const View& view) {
  std::vector<std::vector<std::string>> out;
  for (const auto& set : view.dedupes) {
    const std::vector<std::string> names = set.empty() ? visible_cols(cols, view) : set;
    // Added before the names are checked, so a set without usable names still keeps its index.
    auto& kept = out.emplace_back();
    for (const std::string& name : names) {
      auto expr = plain_expr(name, cols, view, 0);
      if (expr && *expr) kept.push_back(name);
    }
  }
  return out;
}

// The set must not be empty, as "NOT IN ()" is not valid SQL; row_filters checks this first.
std::string deleted_clause(const std::set<state::RowId>& deleted) {
  std::vector<std::string> ids;
  ids.reserve(deleted.size());
  for (state::RowId rid : deleted) ids.push_back(std::to_string(rid));
  if (ids.size() <= DELETED_LIST_MAX) return engine::fill_in("__rid NOT IN ({})", {joined(ids, ", ")});
  // A long list tested per row grows with rows times ids; as a relation it is one hash join.
  return engine::fill_in("__rid NOT IN (SELECT unnest([{}]))", {joined(ids, ", ")});
}

}  // namespace

// An unknown kind falls through to the last line and acts as "contains". Predicates with OR carry
// their own brackets, because where_order joins them with AND.
std::string filter_predicate(const Op::Filter& f) {
  const std::string c = engine::quote_ident(f.col);
  const std::string v = engine::quote_literal(f.value);
  if (f.kind == "equals") return engine::fill_in("{} = {}", {c, v});
  // A comparison with NULL gives NULL, which WHERE drops, so rows without a value are let in by
  // name.
  if (f.kind == "not_equals") return engine::fill_in("({} IS NULL OR {} <> {})", {c, c, v});
  if (f.kind == "not_contains")
    return engine::fill_in("({} IS NULL OR {} NOT ILIKE {})", {c, c, engine::quote_literal("%" + f.value + "%")});
  // The screened reading: equal to the number reading, without its slow failing casts on every word.
  if (f.kind == "gt") return engine::fill_in("{} > TRY_CAST({} AS DOUBLE)", {engine::screened_number_reading(c), v});
  // A filter value that is no number casts to NULL, and then no row matches.
  if (f.kind == "lt") return engine::fill_in("{} < TRY_CAST({} AS DOUBLE)", {engine::screened_number_reading(c), v});
  if (f.kind == "bad") return engine::fill_in("({})", {engine::bad_condition(f.col, f.value)});
  // A NULL condition counts as not bad, so such a row is kept.
  if (f.kind == "good") return engine::fill_in("NOT COALESCE(({}), FALSE)", {engine::bad_condition(f.col, f.value)});
  // The value is a list separated by the byte 1. An empty part stands for blank cells: "a", an
  // empty part and "b" give IN ('a', 'b') plus the NULL and empty-text tests.
  if (f.kind == "one_of") {
    std::vector<std::string> list;
    bool blank = false;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = f.value.find('\x01', start);
      const std::string part = f.value.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.empty())
        blank = true;
      else
        list.push_back(engine::quote_literal(part));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // The loop yields at least one part, so an empty list means that only blanks were picked.
    if (list.empty()) return engine::fill_in("({} IS NULL OR {} = '')", {c, c});
    if (blank) return engine::fill_in("({} IN ({}) OR {} IS NULL OR {} = '')", {c, joined(list, ", "), c, c});
    return engine::fill_in("{} IN ({})", {c, joined(list, ", ")});
  }
  return engine::fill_in("{} ILIKE {}", {c, engine::quote_literal("%" + f.value + "%")});
}

std::string order_expr(const View& view, std::span<const std::string> cols, const SortFacts& facts) {
  // Manual row moves count only while no sort is set.
  if (!view.sort) return manual_order_expr(row_keys(view.row_moves));
  const std::string& c = view.sort->col;
  const std::string dir = view.sort->desc ? "DESC" : "ASC";
  std::vector<std::string> terms;
  const bool masked = redact::masks_in_force(view, redact::locked_by_policy(cols)).contains(c);
  // A masked column skips the date reading and is ordered by the terms below.
  if (!masked) {
    if (auto pattern = date_format_of(c, view)) {
      terms.push_back(
          engine::fill_in("try_strptime({}, {}) {} NULLS LAST", {engine::quote_ident(c), dates::pattern_sql(*pattern), dir}));
    }
  }
  // A term that is NULL on every row orders nothing.
  if (facts.numbers)
    terms.push_back(engine::fill_in("{} {} NULLS LAST", {engine::screened_number_reading(engine::quote_ident(c)), dir}));
  // Orders the values that the readings above turn into NULL, and breaks their ties. With the
  // number term, ascending "10", "x", "9" becomes 9, 10, x. The row id added last makes the order
  // total, so equal values keep a fixed order.
  terms.push_back(engine::fill_in("{} {} NULLS LAST", {engine::quote_ident(c), dir}));
  return engine::fill_in("{}, __rid", {joined(terms, ", ")});
}

std::pair<std::string, std::string> where_order(const View& view, std::span<const std::string> cols,
                                                const SortFacts& facts) {
  std::vector<std::string> preds;
  for (const Op::Filter& f : view.filters) preds.push_back(filter_predicate(f));
  std::string where = preds.empty() ? "" : engine::fill_in(" WHERE {}", {joined(preds, " AND ")});
  return {std::move(where), engine::fill_in(" ORDER BY {}", {order_expr(view, cols, facts)})};
}

// WHERE runs before QUALIFY, so duplicates are judged among the rows left by filters and
// deletions: deleting the first of two equal rows lets the second one show.
std::string row_filters(std::span<const std::string> cols, const View& view) {
  std::string tail = where_order(view, cols).first;
  if (!view.deleted.empty()) tail += engine::fill_in(tail.empty() ? " WHERE {}" : " AND {}", {deleted_clause(view.deleted)});
  if (!view.dedupes.empty()) {
    const auto keys = dedupe_keys(cols, view);
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::vector<std::string> names;
      for (std::size_t j = 0; j < keys[i].size(); ++j) names.push_back(engine::quote_ident(dedupe_alias(i, j)));
      // A set without keys partitions by row id, which leaves every row first in its own group.
      terms.push_back(engine::fill_in("row_number() OVER (PARTITION BY {} ORDER BY __rid) = 1",
                              {names.empty() ? std::string("__rid") : joined(names, ", ")}));
    }
    // All sets are judged on the same rows, not one after another. With rows (a,x), (a,y), (b,y)
    // and one set per column, only the first stays: the third repeats y from the second, although
    // the second is itself dropped.
    tail += engine::fill_in(" QUALIFY {}", {joined(terms, " AND ")});
  }
  return tail;
}

std::expected<std::string, std::string> rows_sql_with(std::span<const std::string> cols, const View& view,
                                                      std::span<const std::string> extras,
                                                      std::span<const ColumnValue> values) {
  BaseOptions more;
  more.values.assign(values.begin(), values.end());
  std::vector<std::string> hidden;
  const auto keys = dedupe_keys(cols, view);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys[i].size(); ++j) {
      // These follow the caller's own values, which are not hidden and stay readable in the
      // result.
      more.values.push_back({dedupe_alias(i, j), keys[i][j], false, nullptr});
      hidden.push_back(engine::quote_ident(dedupe_alias(i, j)));
    }
  }
  auto base = base_sql_with(cols, view, extras, more);
  if (!base) return base;
  // The dedupe keys hold values before masking: no reader of the row SQL may see them.
  const std::string list = hidden.empty() ? "*" : engine::fill_in("* EXCLUDE ({})", {joined(hidden, ", ")});
  return engine::fill_in("SELECT {} FROM ({}) t{}", {list, *base, row_filters(cols, view)});
}

std::expected<std::string, std::string> view_sql(std::span<const std::string> cols, const View& view) {
  return rows_sql_with(cols, view, {});
}

std::expected<std::string, std::string> view_relation_sql(std::span<const std::string> cols, const View& view) {
  auto sql = view_sql(cols, view);
  if (!sql) return sql;
  return engine::fill_in("({}) v", {*sql});
}

// Fixed notation avoids an exponent, and to_chars writes the shortest digits that read back as the
// same double, so close keys stay distinct in the text.
std::string key_text(double key) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, key, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// A row without a key sorts by its own id, so key 4.5 lands between rows 4 and 5. Rows flagged
// at_end get 1 in a leading term and follow all others, whatever their keys.
std::string manual_order_expr(std::span<const RowKey> keys) {
  if (keys.empty()) return "__rid";
  std::string end_text = "CASE __rid", key_case = "CASE __rid";
  bool any_end = false;
  for (const RowKey& k : keys) {
    if (k.at_end) {
      any_end = true;
      end_text += engine::fill_in(" WHEN {} THEN 1", {std::to_string(k.rid)});
    }
    key_case += engine::fill_in(" WHEN {} THEN {}", {std::to_string(k.rid), key_text(k.key)});
  }
  end_text += " ELSE 0 END";
  key_case += " ELSE CAST(__rid AS DOUBLE) END";
  return any_end ? engine::fill_in("{}, {}, __rid", {end_text, key_case}) : engine::fill_in("{}, __rid", {key_case});
}

std::vector<RowKey> row_keys(std::span<const Op::MoveRows> moves) {
  std::vector<RowKey> entries;
  constexpr double NONE = -std::numeric_limits<double>::infinity();
  for (const Op::MoveRows& move : moves) {
    const std::size_t n = move.rids.size();
    if (n == 0) continue;
    // Rows in this move leave their old places, so their old keys must not limit the gap.
    const std::set<state::RowId> moving(move.rids.begin(), move.rids.end());
    auto entry_of = [&](state::RowId rid) {
      return std::find_if(entries.begin(), entries.end(), [&](const RowKey& e) { return e.rid == rid; });
    };
    bool flag = false;
    double hi = 0, floor = 0;
    if (move.before) {
      const state::RowId b = *move.before;
      auto it = entry_of(b);
      if (it != entries.end()) {
        flag = it->at_end;
        hi = it->key;
      } else {
        hi = static_cast<double>(b);
      }
      // An unmoved row before B has a key of at most B's id less one. Keys in the end group start
      // above 0, hence the other floor.
      floor = flag ? 0.0 : hi - 1.0;
      // An unmoved row can stand just below a moved row B: the new rows must come after it, not before.
      if (!flag) {
        const double whole = std::floor(hi);
        // If B has key 4.5, the floor is 3.5 but unmoved row 4 stands at 4, so the floor rises to
        // 4. If row 4 has moved or is moving, its place is free and the floor stays.
        if (whole < hi && whole > floor && whole >= 0) {
          const auto r = static_cast<state::RowId>(whole);
          if (entry_of(r) == entries.end() && !moving.contains(r)) floor = whole;
        }
      }
    } else {
      flag = true;
    }
    // Finds the nearest key under the limit in the same group, so new rows go after rows placed
    // there earlier.
    auto below = [&](double limit) {
      double c = NONE;
      for (const RowKey& e : entries)
        if (e.at_end == flag && e.key < limit && !moving.contains(e.rid)) c = std::max(c, e.key);
      return c;
    };
    double lo;
    if (move.before) {
      const double c = below(hi);
      lo = std::isfinite(c) ? std::max(c, floor) : floor;
    } else {
      // Appends after the last end key. Two rows moved first get 1/3 and 2/3; a single later one
      // gets 2/3 + 1/2, about 1.17.
      const double c = below(std::numeric_limits<double>::infinity());
      lo = std::isfinite(c) ? c : 0.0;
      hi = lo + 1.0;
    }
    // Tests the keys as rounded doubles: in a very narrow gap neighbours can become equal, and the
    // order of the move would be lost.
    auto fits = [&](double l, double h) {
      const double step = (h - l) / static_cast<double>(n + 1);
      double prev = l;
      for (std::size_t k = 0; k < n; ++k) {
        const double key = l + step * static_cast<double>(k + 1);
        if (!(key > prev)) return false;
        prev = key;
      }
      return prev < h;
    };
    if (move.before && !fits(lo, hi)) {
      // The gap before B has halved too often: spread its keys evenly again, keeping their order.
      std::vector<RowKey*> gap;
      // The pointers into entries stay valid because nothing is added or erased until the gap is
      // respread.
      for (RowKey& e : entries)
        if (e.at_end == flag && e.key > floor && e.key < hi && !moving.contains(e.rid)) gap.push_back(&e);
      std::stable_sort(gap.begin(), gap.end(), [](const RowKey* a, const RowKey* b) {
        return a->key != b->key ? a->key < b->key : a->rid < b->rid;
      });
      const double span = hi - floor;
      const double parts = static_cast<double>(gap.size() + 1);
      // Two keys between 2 and 3 become 2.33 and 2.67, and the new rows then go between 2.67 and
      // 3. B keeps its key.
      for (std::size_t i = 0; i < gap.size(); ++i) gap[i]->key = floor + span * static_cast<double>(i + 1) / parts;
      lo = gap.empty() ? floor : gap.back()->key;
    }
    const double step = (hi - lo) / static_cast<double>(n + 1);
    for (std::size_t k = 0; k < n; ++k) {
      const state::RowId rid = move.rids[k];
      // The old entry goes first, so a row has one key at most and its latest move wins.
      std::erase_if(entries, [&](const RowKey& e) { return e.rid == rid; });
      entries.push_back({rid, lo + step * static_cast<double>(k + 1), flag});
    }
  }
  return entries;
}

// Works on a clone, so the given view is unchanged; other kinds of filter on the column stay.
View without_pick(const View& view, std::string_view column) {
  View copy = view.clone();
  std::erase_if(copy.filters, [&](const Op::Filter& f) { return f.col == column && f.kind == "one_of"; });
  return copy;
}

// Escapes for LIKE first, then doubles single quotes: 5%_o'x becomes 5\%\_o''x. The result has no
// enclosing quotes, must not be quoted a second time, and needs a LIKE whose escape character is
// the backslash.
std::string like_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  std::string doubled;
  doubled.reserve(out.size());
  for (char ch : out) {
    doubled += ch;
    if (ch == '\'') doubled += '\'';
  }
  return doubled;
}

}  // namespace zarnu::view
