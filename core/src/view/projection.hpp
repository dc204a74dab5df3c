#pragma once

// A view as the projection half of its SQL: every column's value after the steps (fills, cell edits,
// transforms, masks, computed columns, split parts), the row source with the added rows, and the visible
// columns with their order and display names. Pure functions of (source columns, view) to text, callable from
// any thread; nothing here touches a database.
//
// Masks are those in force (redact::masks_in_force): a column the organisation's policy locks is masked at the
// policy's mode whatever the view's steps say. When anything is masked, the base SQL reads from an inner
// relation over the row source in which every masked source column already holds its final, masked value under
// its own name; computed columns, split parts and the outer items read from it, so no formula can reach a clear
// value. A clear value that a caller needs (a dedupe key) is computed inside that relation and carried out under
// a name beginning with two underscores, which no formula may name.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/op.hpp"
#include "state/view.hpp"

namespace zarnu::view {

// At this depth or deeper no split part or computed column is built inside another.
inline constexpr unsigned MAX_VALUE_DEPTH = 8;

// A column with more edits than this reads them from a relation joined on the row id instead of a CASE.
inline constexpr std::size_t EDIT_CASE_MAX = 64;

// Row ids from first up to, not including, end.
struct RowWindow {
  state::RowId first = 0, end = 0;
};

// A column's value carried out of the base SQL under the caller's alias, computed where what it reads can be
// read: before masking (mask false) or masked, under the compiled view or another one (a copy with a step more).
// The alias must begin with two underscores. A column with no value (plain_expr none) gives no item.
struct ColumnValue {
  std::string alias, column;
  bool masked = false;
  const state::View* under = nullptr;  // none: the compiled view
};

struct BaseOptions {
  std::vector<ColumnValue> values;  // after the split parts, before the extra items
  // Only these rows, and only their edits and fills written out: a page of a view that needs no building.
  std::optional<RowWindow> window;
};

// The base SQL, "SELECT {items} FROM {rows}": __rid, every source column (dropped ones too, a repeated name
// once), the computed columns, the split parts, the asked values, then the extra items as given. Fails only when
// a mask cannot be written (the hash mode's key cannot be read).
std::expected<std::string, std::string> base_sql_with(std::span<const std::string> cols, const state::View& view,
                                                      std::span<const std::string> extras,
                                                      const BaseOptions& more = {});
// "({}) t" around the base SQL without extra items.
std::expected<std::string, std::string> base_relation(std::span<const std::string> cols, const state::View& view);

// The expression wrapped by the column's fill-downs in step order, then its cell edits (an edit wins).
std::string overlay(std::string_view column, std::string expr, const state::View& view);
// The expression wrapped by the column's cell edits, by row id.
std::string edit_case(std::string_view column, std::string expr, const state::View& view);
// The expression wrapped by one fill-down; unchanged for any other operation or one without ranges.
std::string fill_expr(std::string expr, const state::Op& fill);
// "increment" when a fill of rows cells can count up from the value without overflowing, else "copy".
std::string fill_mode(std::string_view value, std::uint64_t rows);
// The expression after one column transform; unchanged for any other kind of operation.
std::string apply_transform(std::string expr, const state::Op& op);

// A column's value as the projection's items read it, or none for a name the view does not define (also a split
// part over itself, and past MAX_VALUE_DEPTH). plain_expr is the value before the column's own mask, in which a
// formula's references to masked columns read their masked values; masked_expr adds the column's mask. Where
// the base SQL has its inner relation, a masked source column reads as its masked value in both: ask
// base_sql_with for its clear value (ColumnValue).
std::expected<std::optional<std::string>, std::string> plain_expr(std::string_view name,
                                                                  std::span<const std::string> cols,
                                                                  const state::View& view, unsigned depth);
std::expected<std::optional<std::string>, std::string> masked_expr(std::string_view name,
                                                                   std::span<const std::string> cols,
                                                                   const state::View& view, unsigned depth);
// The binder of formulas: a reference to a masked computed column or split part (exact name, else ASCII letters
// without case) becomes its masked value, "NULL" when it has none. Masked source columns are already masked
// where formulas read them, so they give no replacement, nor does a name that is not masked.
std::expected<std::optional<std::string>, std::string> bind_masked(std::string_view ident,
                                                                   std::span<const std::string> cols,
                                                                   const state::View& view, unsigned depth);

// The visible underlying names in grid order: source columns, computed columns, split parts, each not dropped
// and listed once, then the column moves.
std::vector<std::string> visible_cols(std::span<const std::string> cols, const state::View& view);
// The visible columns under their display names.
std::vector<std::string> shown_cols(std::span<const std::string> cols, const state::View& view);
// The display name of an underlying name (the newest rename), and the underlying name of a display name.
std::string shown_as(std::string_view name, const state::View& view);
std::string column_for(std::string_view shown, std::span<const std::string> cols, const state::View& view);
// Each move takes the name's first occurrence out and puts it back at min(position, size without it).
std::vector<std::string> apply_col_moves(std::vector<std::string> names, std::span<const state::Op::MoveColumn> moves);
// The visible columns as quoted names joined by ", ", or "__rid" when none is visible.
std::string select_list(std::span<const std::string> cols, const state::View& view);

}  // namespace zarnu::view
