#pragma once

// The row-shaping half of a view's SQL: which rows remain (filters, deleted rows, duplicate removal) and the
// order they stand in (a sort, or the manual order of moved rows). Pure functions to text, like the projection.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/op.hpp"
#include "state/view.hpp"
#include "view/projection.hpp"

namespace zarnu::view {

// Up to this many deleted ids are written as a list in the SQL; more are read as a relation, which the engine
// joins against instead of testing every row against each id.
inline constexpr std::size_t DELETED_LIST_MAX = 64;

// A moved row's place: rows without an entry keep their row id as key and are not at the end.
struct RowKey {
  state::RowId rid = 0;
  double key = 0;
  bool at_end = false;
  bool operator==(const RowKey&) const = default;
};

// The row SQL: the rows that remain, without an order. Its columns are __rid, every projected column under its
// underlying name, the asked values (base_sql_with) and the extra items; dedupe keys (values before masking) stay
// inside it.
std::expected<std::string, std::string> rows_sql_with(std::span<const std::string> cols, const state::View& view,
                                                      std::span<const std::string> extras,
                                                      std::span<const ColumnValue> values = {});
std::expected<std::string, std::string> view_sql(std::span<const std::string> cols, const state::View& view);
// "({}) v" around the row SQL.
std::expected<std::string, std::string> view_relation_sql(std::span<const std::string> cols, const state::View& view);
// The row tail over the base SQL: " WHERE ..." then " QUALIFY ...", each only when needed.
std::string row_filters(std::span<const std::string> cols, const state::View& view);
// What the sorted column's values are known to hold, over at least the rows the view keeps. A sort orders by the
// value's number reading before its text; where no value can read as a number that term is NULL on every row and
// is left out, giving the same order at a fraction of the cost. Otherwise the number is read behind a screen of
// the text's first byte (the same values, without the failing casts on every word).
struct SortFacts {
  bool numbers = true;  // some value may read as a number
  bool operator==(const SortFacts&) const = default;
};

// (" WHERE ..." or "", " ORDER BY ..."). With the source columns, a sort on a column masked in force gets no
// date term.
std::pair<std::string, std::string> where_order(const state::View& view, std::span<const std::string> cols = {},
                                                const SortFacts& facts = {});
// The ORDER BY list, without the words.
std::string order_expr(const state::View& view, std::span<const std::string> cols = {}, const SortFacts& facts = {});
// The predicate of one filter.
std::string filter_predicate(const state::Op::Filter& filter);
std::vector<RowKey> row_keys(std::span<const state::Op::MoveRows> moves);
std::string manual_order_expr(std::span<const RowKey> keys);
// A copy of the view without the column's one_of filters.
state::View without_pick(const state::View& view, std::string_view column);
// A backslash before each backslash, % and _, then single quotes doubled; for LIKE ... ESCAPE '\'.
std::string like_escape(std::string_view text);
// The shortest decimal that reads back as the same double, never in exponent form.
std::string key_text(double key);

}  // namespace zarnu::view
