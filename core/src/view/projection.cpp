/*
 * Writes the SQL text that shows a view over the relation `data`; no query is run here. A column's
 * value is built in layers: the source column, split piece or formula, then fill-downs, then cell
 * edits, then transforms, and last the mask. A Ctx carries the view, its masks in force and its
 * windowed edits through plain_of, masked_of and bind_of, which call one another for splits and
 * formulas. Without masks base_sql_with writes one SELECT. With masks it writes two, the inner one
 * replacing masked source columns by their masked values so that formulas outside can read only
 * those.
 */
#include "view/projection.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "dates/reading.hpp"
#include "engine/bad_value.hpp"
#include "engine/connection.hpp"
#include "engine/fill_value.hpp"
#include "engine/formula.hpp"
#include "engine/split_piece.hpp"
#include "engine/sql_template.hpp"
#include "engine/transform_sql.hpp"
#include "redact/in_force.hpp"
#include "redact/mask_sql.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using state::View;
using Expr = std::expected<std::optional<std::string>, std::string>;

// The alias of the inner relation of a masking view; formulas may not name it.
constexpr std::string_view INNER = "__m";

// The window is half-open, first included and end not; no window admits any row.
bool in_window(state::RowId rid, const std::optional<RowWindow>& window) {
  return !window || (rid >= window->first && rid < window->end);
}

// The edits of each column in row-id order, only those inside the window.
using ColumnEdits = std::vector<std::pair<state::RowId, const std::string*>>;
using Edits = std::map<std::string, ColumnEdits, std::less<>>;

// view.edits is ordered by row id, then column, so lower_bound with an empty name lands on the
// first edit of the window's first row and the loop can stop at the window's end. The result
// points at texts held by the view, which must outlive it.
Edits edits_by_column(const View& view, const std::optional<RowWindow>& window) {
  Edits out;
  auto it = window ? view.edits.lower_bound({window->first, std::string()}) : view.edits.begin();
  for (; it != view.edits.end(); ++it) {
    const auto& [key, value] = *it;
    if (window && key.first >= window->end) break;
    out[key.second].emplace_back(key.first, &value);
  }
  return out;
}

// Compares the texts and not their addresses: two contexts over equal edits hold separate lists,
// and another view's texts live elsewhere.
bool same_edits(const ColumnEdits& a, const ColumnEdits& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
}

// Columns with many edits read them from a relation joined on the row id: a CASE with a branch per edit is
// tested on every row, and a build with thousands of edits took several times as long.
struct JoinedEdits {
  // `edits` points into the edit map of a Ctx, which must stay alive and unchanged while the join
  // is written.
  struct Column {
    std::string alias;
    const ColumnEdits* edits;
  };
  std::map<std::string, Column, std::less<>> columns;

  // Gives the alias only when the joined relation holds exactly the edits asked for. A value read
  // under another view may have different ones; null then sends the caller back to a CASE.
  const std::string* alias_for(std::string_view column, const ColumnEdits& edits) const {
    auto found = columns.find(column);
    if (found == columns.end()) return nullptr;
    const ColumnEdits& joined = *found->second.edits;
    if (&joined != &edits && !same_edits(joined, edits)) return nullptr;
    return &found->second.alias;
  }
};

// Edits of rows 3 and 7 give CASE __rid WHEN 3 THEN 'a' WHEN 7 THEN 'b' ELSE expr END. With no
// edits the expression comes back unchanged.
std::string edit_case_of(std::string expr, const ColumnEdits* edits) {
  if (!edits || edits->empty()) return expr;
  std::string out = "CASE __rid";
  for (const auto& [rid, value] : *edits)
    out += engine::fill_in(" WHEN {} THEN {}", {std::to_string(rid), engine::quote_literal(*value)});
  return out + engine::fill_in(" ELSE {} END", {expr});
}

// Both ends are included, unlike a RowWindow's end.
std::string range_condition(state::RowId first, state::RowId last) {
  if (first == last) return engine::fill_in("__rid = {}", {std::to_string(first)});
  return engine::fill_in("__rid BETWEEN {} AND {}", {std::to_string(first), std::to_string(last)});
}

// One fill-down, only its ranges that meet the window; a range cut by the window keeps its own count.
std::string fill_of(std::string expr, const Op::FillDown& fill, const std::optional<RowWindow>& window) {
  struct Part {
    // first and last are what is left after the window's cut; from is the range's uncut start,
    // which the numbering needs.
    state::RowId first, last, from;
    std::uint64_t before;
  };
  std::vector<Part> parts;
  std::uint64_t count = 0;
  for (const auto& [first, last, before] : fill.ranges) {
    // An empty range is skipped before the count, where last - first would fall below zero.
    if (last < first) continue;
    // Taken over all non-empty ranges before the window is looked at, so that a page and a full
    // build pass the same count. A range 10..14 with 3 rows before it gives 3 + 4 + 1 = 8.
    count = std::max(count, before + (last - first) + 1);
    state::RowId lo = first, hi = last;
    if (window) {
      // The test for an end of 0 comes first and keeps `window->end - 1` below from going under
      // zero.
      if (window->end == 0 || last < window->first || first >= window->end) continue;
      lo = std::max(first, window->first);
      hi = std::min(last, window->end - 1);
    }
    parts.push_back({lo, hi, first, before});
  }
  if (parts.empty()) return expr;
  if (fill.mode == "increment") {
    std::string out = "CASE";
    for (const Part& p : parts) {
      // The row's place in the fill, counted from 1 and from the uncut start: with 3 rows before
      // and a range from 10, row 12 is 3 + 12 - 10 + 1 = 6, even on a page that begins at row 12.
      const std::string k = engine::fill_in("({} + __rid - {} + 1)", {std::to_string(p.before), std::to_string(p.from)});
      out += engine::fill_in(" WHEN {} THEN {}",
                     {range_condition(p.first, p.last), engine::fill_value_sql(fill.value, fill.mode, k, count)});
    }
    return out + engine::fill_in(" ELSE {} END", {expr});
  }
  // In other modes the value does not depend on the row, so all ranges share one branch and the
  // place is given as 0.
  std::string conditions;
  for (const Part& p : parts) {
    if (!conditions.empty()) conditions += " OR ";
    conditions += range_condition(p.first, p.last);
  }
  return engine::fill_in("CASE WHEN {} THEN {} ELSE {} END",
                 {conditions, engine::fill_value_sql(fill.value, fill.mode, "0", count), expr});
}

// A replace without a column applies to all columns; the other kinds name exactly one. An
// operation of a kind not tested here applies to none.
bool transform_applies(const Op& op, std::string_view column) {
  if (const auto* r = op.get_if<Op::Replace>()) return !r->col || *r->col == column;
  if (const auto* s = op.get_if<Op::Standardize>()) return s->col == column;
  if (const auto* c = op.get_if<Op::Clean>()) return c->col == column;
  if (const auto* n = op.get_if<Op::ToNumber>()) return n->col == column;
  if (const auto* b = op.get_if<Op::FixBad>()) return b->col == column;
  if (const auto* d = op.get_if<Op::DateFormat>()) return d->col == column;
  return false;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// What the values of one view are built against.
struct Ctx {
  std::span<const std::string> cols;
  // Held by reference, as `cols` is by span: a Ctx must not outlive either.
  const View& view;
  std::map<std::string, std::string> masks;  // in force
  // The source columns that already hold their masked value where these expressions are read (the inner
  // relation's); empty when they read the row source itself.
  const std::map<std::string, std::string>* inner = nullptr;
  // Limits which edits and fill ranges are written into the expressions; the rows themselves are
  // cut by where_window.
  std::optional<RowWindow> window;
  Edits edits;
  const JoinedEdits* joined = nullptr;  // only where the row source carries the joined edits

  // `inner` and `joined` start as null, so a new context reads the row source directly and writes
  // edits as CASE branches until the caller sets them.
  Ctx(std::span<const std::string> c, const View& v, std::optional<RowWindow> w = std::nullopt)
      : cols(c),
        view(v),
        masks(redact::masks_in_force(v, redact::locked_by_policy(c))),
        window(w),
        edits(edits_by_column(v, w)) {}

  bool is_source(std::string_view name) const { return std::find(cols.begin(), cols.end(), name) != cols.end(); }
  // True when the bare column name already yields the masked value, so neither overlays nor the
  // mask may be applied again.
  bool masked_inside(std::string_view name) const { return inner && inner->contains(std::string(name)); }
};

// Each fill wraps the ones before it, so on shared rows the later fill wins; edits wrap them all,
// so an edit wins over any fill.
std::string overlay_of(const Ctx& ctx, std::string_view column, std::string expr) {
  for (const Op& op : ctx.view.fill_downs) {
    const auto* fill = op.get_if<Op::FillDown>();
    if (fill && fill->col == column) expr = fill_of(std::move(expr), *fill, ctx.window);
  }
  auto found = ctx.edits.find(column);
  if (found == ctx.edits.end()) return expr;
  // The left join leaves the alias NULL on rows without an edit, and coalesce then falls through
  // to the expression. An edit to an empty text is not NULL and is kept.
  if (ctx.joined)
    if (const std::string* alias = ctx.joined->alias_for(column, found->second))
      return engine::fill_in("coalesce({}, {})", {engine::quote_ident(*alias), expr});
  return edit_case_of(std::move(expr), &found->second);
}

// Runs in the view's order, each transform over the result of the one before; changing the order
// can change the value.
std::string transforms_of(const Ctx& ctx, std::string_view column, std::string expr) {
  for (const Op& op : ctx.view.transforms)
    if (transform_applies(op, column)) expr = apply_transform(std::move(expr), op);
  return expr;
}

// Declared ahead because a formula's or a split's value leads back to the masked values of other
// columns.
Expr masked_of(const Ctx& ctx, std::string_view name, unsigned depth);

// The value a formula must read in place of a name: an exact match among the masks is tried first,
// then one ignoring ASCII case. None means the name can stay as it is written.
Expr bind_of(const Ctx& ctx, std::string_view ident, unsigned depth) {
  auto key = ctx.masks.find(std::string(ident));
  if (key == ctx.masks.end()) {
    key = std::find_if(ctx.masks.begin(), ctx.masks.end(),
                       [&](const auto& entry) { return equal_ascii_nocase(entry.first, ident); });
  }
  if (key == ctx.masks.end()) return std::nullopt;
  // The inner relation already holds the masked value under this name, so the bare name is right.
  if (ctx.is_source(key->first) && ctx.masked_inside(key->first)) return std::nullopt;
  auto value = masked_of(ctx, key->first, depth + 1);
  if (!value) return value;
  // A masked column whose value cannot be built is bound to NULL. Returning none would leave the
  // name in the formula as if it had no mask.
  return value->value_or("NULL");
}

// Looks the name up as a source column, then as a split piece, then as a computed column, and
// returns none when nothing defines it. The column's own mask is not applied here; masked_of adds
// it.
Expr plain_of(const Ctx& ctx, std::string_view name, unsigned depth) {
  std::string base;
  if (ctx.is_source(name)) {
    base = engine::quote_ident(name);
    // Its fills, edits and transforms were applied before the mask, inside the inner relation.
    if (ctx.masked_inside(name)) return base;
  } else if (depth >= MAX_VALUE_DEPTH) {
    // Ends definitions that go round in a circle, such as a split of `b` into `a` beside a split
    // of `a` into `b`. Source columns are resolved before this test because they need no further
    // step.
    return std::nullopt;
  } else {
    bool found = false;
    for (const Op::Split& split : ctx.view.splits) {
      auto at = std::find(split.into.begin(), split.into.end(), name);
      if (at == split.into.end()) continue;
      // A column split into itself has no value to start from.
      if (split.col == name) return std::nullopt;
      // Pieces are cut from the masked value, so splitting a masked column yields pieces of the
      // mask and not of the clear text.
      auto source = masked_of(ctx, split.col, depth + 1);
      if (!source || !*source) return source;
      const auto i = static_cast<std::size_t>(at - split.into.begin());
      // The last name goes through split_rest_of and the others through split_expr_of: with three
      // names, pieces 0 and 1 use the latter and piece 2 the former.
      base = i + 1 == split.into.size() ? engine::split_rest_of(**source, split.sep, i) : engine::split_expr_of(**source, split.sep, i);
      found = true;
      // The first split that lists the name defines it; later ones are ignored.
      break;
    }
    if (!found) {
      auto added = std::find_if(ctx.view.added.begin(), ctx.view.added.end(),
                                [&](const state::Computed& c) { return c.name == name; });
      if (added == ctx.view.added.end()) return std::nullopt;
      std::string formula = added->expr;
      // Without masks the formula's names can be read straight from the row source, so its text is
      // used unchanged.
      if (!ctx.masks.empty()) {
        // The callback can only return a text or none, so the first error is kept here and
        // reported once the rewrite is over.
        std::optional<std::string> failed;
        formula = engine::rewrite_idents(formula, true, [&](std::string_view ident) -> std::optional<std::string> {
          auto bound = bind_of(ctx, ident, depth);
          if (!bound) {
            if (!failed) failed = bound.error();
            return std::nullopt;
          }
          return *bound;
        });
        if (failed) return std::unexpected(*failed);
      }
      // Cells are text: the cast lets the formula's result share CASE branches with quoted fills
      // and edits and pass into the transforms. The parentheses keep the formula one operand.
      base = engine::fill_in("CAST(({}) AS VARCHAR)", {formula});
    }
  }
  // Transforms come after the overlay, so they change filled and edited cells too.
  return transforms_of(ctx, name, overlay_of(ctx, name, std::move(base)));
}

// The mask goes on last, over the fully edited and transformed value. A source column masked in
// the inner relation is returned bare, since masking it twice would give another value.
Expr masked_of(const Ctx& ctx, std::string_view name, unsigned depth) {
  auto plain = plain_of(ctx, name, depth);
  if (!plain || !*plain) return plain;
  auto mode = ctx.masks.find(std::string(name));
  if (mode == ctx.masks.end() || (ctx.is_source(name) && ctx.masked_inside(name))) return plain;
  auto masked = redact::mask_sql(**plain, mode->second);
  ZARNU_PROPAGATE(masked);
  return *masked;
}

// "{} AS {}", or the bare quoted name when the value is the bare column.
std::string item(const std::string& expr, std::string_view name) {
  const std::string q = engine::quote_ident(name);
  return expr == q ? q : engine::fill_in("{} AS {}", {expr, q});
}

// One column's edits as a relation of (r, v), written as two lists side by side: a long VALUES list is slower to
// read.
std::string edits_relation(const ColumnEdits& edits) {
  // Both lists grow in the same step because the engine pairs them by position: edits of rows 3
  // and 7 give [3, 7] beside ['a', 'b'].
  std::string ids, values;
  for (const auto& [rid, value] : edits) {
    if (!ids.empty()) {
      ids += ", ";
      values += ", ";
    }
    ids += std::to_string(rid);
    values += engine::quote_literal(*value);
  }
  return engine::fill_in("SELECT unnest([{}]) AS r, unnest([{}]::VARCHAR[]) AS v", {ids, values});
}

std::string row_source(std::span<const std::string> cols, const View& view, const std::optional<RowWindow>& window) {
  std::string values;
  for (std::size_t i = 0; i < view.new_rows.size(); ++i) {
    // An added row's id is its place in new_rows above ADDED_ROW_BASE, counted before the window
    // test so that skipped rows do not shift the ids of later ones.
    const state::RowId rid = state::ADDED_ROW_BASE + i;
    if (!in_window(rid, window)) continue;
    const auto& row = view.new_rows[i];
    values += values.empty() ? "(" : ", (";
    values += std::to_string(rid);
    // Rows of VALUES must be equally wide: missing cells become empty texts and surplus ones are
    // left out. The union matches by position, so `data` must hold __rid first and then the
    // columns in the order of `cols`.
    for (std::size_t j = 0; j < cols.size(); ++j) values += ", " + engine::quote_literal(j < row.size() ? row[j] : "");
    values += ")";
  }
  // One relation of values: a thousand unions of one row each pass the engine's expression depth limit.
  if (values.empty()) return "data";
  return engine::fill_in("(SELECT * FROM data UNION ALL SELECT * FROM (VALUES {}))", {values});
}

std::string row_source(std::span<const std::string> cols, const View& view, const std::optional<RowWindow>& window,
                       const JoinedEdits& joined) {
  std::string source = row_source(cols, view, window);
  if (joined.columns.empty()) return source;
  // One join per column: a single relation of every edited row would hold a cell per row and column.
  std::string carried, joins;
  std::size_t i = 0;
  for (const auto& [column, entry] : joined.columns) {
    // A left join keeps rows without an edit. As view.edits has one entry per row and column, a
    // row meets at most one match and is not doubled.
    const std::string e = "__e" + std::to_string(i++);
    carried += engine::fill_in(", {}.v AS {}", {e, engine::quote_ident(entry.alias)});
    joins += engine::fill_in(" LEFT JOIN ({}) {} ON __s.__rid = {}.r", {edits_relation(*entry.edits), e, e});
  }
  return engine::fill_in("(SELECT __s.*{} FROM {} __s{})", {carried, source, joins});
}

// Placed in the innermost SELECT, so a masking view's outer SELECT sees only the window's rows.
std::string where_window(const std::optional<RowWindow>& window) {
  if (!window) return "";
  return engine::fill_in(" WHERE __rid >= {} AND __rid < {}", {std::to_string(window->first), std::to_string(window->end)});
}

}  // namespace

// Always a CASE over all the view's edits of the column, with no window and no joined relation, so
// the result can be used on any relation that has __rid.
std::string edit_case(std::string_view column, std::string expr, const View& view) {
  std::vector<std::pair<state::RowId, const std::string*>> edits;
  for (const auto& [key, value] : view.edits)
    if (key.second == column) edits.emplace_back(key.first, &value);
  return edit_case_of(std::move(expr), &edits);
}

// Applies the same order as overlay_of, fills first and edits over them, for the whole view.
std::string overlay(std::string_view column, std::string expr, const View& view) {
  for (const Op& op : view.fill_downs) {
    const auto* fill = op.get_if<Op::FillDown>();
    if (fill && fill->col == column) expr = fill_of(std::move(expr), *fill, std::nullopt);
  }
  return edit_case(column, std::move(expr), view);
}

// An operation that is no fill-down leaves the expression unchanged.
std::string fill_expr(std::string expr, const Op& fill) {
  const auto* f = fill.get_if<Op::FillDown>();
  return f ? fill_of(std::move(expr), *f, std::nullopt) : expr;
}

// "increment" is the exact word fill_of tests for; any other mode gives the same value to all rows
// of the fill.
std::string fill_mode(std::string_view value, std::uint64_t rows) {
  return engine::fill_counts(value, rows) ? "increment" : "copy";
}

std::string apply_transform(std::string expr, const Op& op) {
  if (const auto* r = op.get_if<Op::Replace>()) return engine::replace_sql(expr, r->find, r->with, r->case_, r->whole);
  if (const auto* s = op.get_if<Op::Standardize>()) return engine::standardize_sql(expr, s->map);
  if (const auto* c = op.get_if<Op::Clean>()) return engine::clean_sql(expr, c->how);
  if (const auto* n = op.get_if<Op::ToNumber>()) return engine::to_number_sql(expr, n->bad);
  // The expression is written twice, in the test and in the ELSE, so each such step more than
  // doubles the SQL built so far.
  if (const auto* b = op.get_if<Op::FixBad>()) {
    return engine::fill_in("CASE WHEN {} THEN {} ELSE {} END",
                   {engine::bad_on(engine::fill_in("({})", {expr}), b->kind), engine::quote_literal(b->with), expr});
  }
  if (const auto* d = op.get_if<Op::DateFormat>()) return dates::format_sql(expr, d->reading, d->to);
  return expr;
}

// The result is meant for the outer SELECT of base_sql_with: when masks are in force, a masked
// source column comes back as its bare name, to be read from the inner relation, and not as its
// clear value.
Expr plain_expr(std::string_view name, std::span<const std::string> cols, const View& view, unsigned depth) {
  Ctx ctx(cols, view);
  if (!ctx.masks.empty()) ctx.inner = &ctx.masks;
  return plain_of(ctx, name, depth);
}

// Under the same reading as plain_expr, the mask is written out only for computed and split
// columns.
Expr masked_expr(std::string_view name, std::span<const std::string> cols, const View& view, unsigned depth) {
  Ctx ctx(cols, view);
  if (!ctx.masks.empty()) ctx.inner = &ctx.masks;
  return masked_of(ctx, name, depth);
}

// None here means that the name is not masked, or is a source column the inner relation has
// already masked.
Expr bind_masked(std::string_view ident, std::span<const std::string> cols, const View& view, unsigned depth) {
  Ctx ctx(cols, view);
  if (!ctx.masks.empty()) ctx.inner = &ctx.masks;
  return bind_of(ctx, ident, depth);
}

// Gathers two select lists, `items` for the outer SELECT and `inner_items` for the relation below
// it. Without masks only `items` is used, directly over the row source. The first error from a
// value ends the build.
std::expected<std::string, std::string> base_sql_with(std::span<const std::string> cols, const View& view,
                                                      std::span<const std::string> extras, const BaseOptions& more) {
  // Source columns once each, in order.
  std::vector<std::string> sources;
  // The names already given out. The first claim wins: source columns, then computed ones, then
  // split pieces.
  std::set<std::string, std::less<>> projected;
  for (const std::string& c : cols)
    if (projected.insert(c).second) sources.push_back(c);

  // Must live until the SQL is written: `many` points into its edits, and its own `inner` points
  // at its masks.
  Ctx outer(cols, view, more.window);
  const bool layered = !outer.masks.empty();
  if (layered) outer.inner = &outer.masks;

  JoinedEdits many;
  // The size is that of the edits inside the window, so a page may write as a CASE what a full
  // build joins.
  for (const auto& [column, edits] : outer.edits)
    if (edits.size() > EDIT_CASE_MAX)
      many.columns.emplace(column, JoinedEdits::Column{"__ed" + std::to_string(many.columns.size()), &edits});
  outer.joined = &many;

  // The same view read from the row source itself: where masked source columns get their values.
  std::optional<Ctx> raw;
  if (layered) {
    raw.emplace(cols, view, more.window);
    // This context has its own copy of the edit lists; alias_for accepts it because the same view
    // and window give equal edits.
    raw->joined = &many;
  }

  // Both levels carry __rid, since fills and edits in the outer items test it too.
  std::vector<std::string> items = {"__rid"};
  std::vector<std::string> inner_items = {"__rid"};
  // Outer items read the joined edits through the inner relation.
  if (layered)
    for (const auto& [column, entry] : many.columns) inner_items.push_back(engine::quote_ident(entry.alias));
  for (const std::string& c : sources) {
    if (layered && outer.masks.contains(c)) {
      // The masked value, with its fills, edits and transforms, is computed below; the outer
      // SELECT only repeats the name.
      auto value = masked_of(*raw, c, 0);
      ZARNU_PROPAGATE(value);
      inner_items.push_back(item(**value, c));
      items.push_back(engine::quote_ident(c));
      continue;
    }
    // An unmasked column passes through the inner relation untouched, and its overlays are applied
    // once, outside.
    if (layered) inner_items.push_back(engine::quote_ident(c));
    auto value = plain_of(outer, c, 0);
    ZARNU_PROPAGATE(value);
    items.push_back(item(**value, c));
  }
  for (const state::Computed& added : view.added) {
    if (projected.contains(added.name)) continue;
    auto value = masked_of(outer, added.name, 0);
    ZARNU_PROPAGATE(value);
    // A column without a value, such as one past the depth limit, is left out of the SELECT and
    // does not claim its name.
    if (!*value) continue;
    projected.insert(added.name);
    items.push_back(engine::fill_in("{} AS {}", {**value, engine::quote_ident(added.name)}));
  }
  for (const Op::Split& split : view.splits) {
    for (const std::string& name : split.into) {
      if (projected.contains(name)) continue;
      auto value = masked_of(outer, name, 0);
      ZARNU_PROPAGATE(value);
      if (!*value) continue;
      projected.insert(name);
      items.push_back(engine::fill_in("{} AS {}", {**value, engine::quote_ident(name)}));
    }
  }
  for (const ColumnValue& asked : more.values) {
    const View& under = asked.under ? *asked.under : view;
    // A source column's clear value exists only inside the inner relation; it is computed there.
    const bool inside = layered && outer.is_source(asked.column);
    // Formulas read the inner relation's columns; only a reserved name keeps a clear value out of their reach.
    if (inside && !asked.alias.starts_with("__"))
      return std::unexpected("A value carried out of a masking view needs a name that begins with two underscores.");
    std::optional<Ctx> other;
    if (&under != &view) {
      other.emplace(cols, under, more.window);
      // A different view may have other edits than those joined; alias_for then declines and they
      // are written as a CASE.
      other->joined = &many;
      // Outside, the value is read from the inner relation, whose masked columns are those of the
      // main view, not of the view asked for.
      if (!inside && layered) other->inner = &outer.masks;
    }
    // The other view's context comes first if there is one; otherwise a source column of a masking
    // view is read from the row source and anything else from the outer level.
    const Ctx& ctx = other ? *other : inside ? *raw : outer;
    auto value = asked.masked ? masked_of(ctx, asked.column, 0) : plain_of(ctx, asked.column, 0);
    ZARNU_PROPAGATE(value);
    if (!*value) continue;
    const std::string named = engine::fill_in("{} AS {}", {**value, engine::quote_ident(asked.alias)});
    // Computed below and carried up under its reserved alias, because above the inner relation
    // only the masked value has the column's name.
    if (inside) {
      inner_items.push_back(named);
      items.push_back(engine::quote_ident(asked.alias));
    } else {
      items.push_back(named);
    }
  }
  // Written as given into the outermost list, so with masks in force they read the masked columns.
  for (const std::string& extra : extras) items.push_back(extra);

  auto joined = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& piece : list) {
      if (!out.empty()) out += ", ";
      out += piece;
    }
    return out;
  };
  const std::string source = row_source(cols, view, more.window, many);
  if (!layered) return engine::fill_in("SELECT {} FROM {}{}", {joined(items), source, where_window(more.window)});
  const std::string inner = engine::fill_in("SELECT {} FROM {}{}", {joined(inner_items), source, where_window(more.window)});
  return engine::fill_in("SELECT {} FROM ({}) {}", {joined(items), inner, INNER});
}

std::expected<std::string, std::string> base_relation(std::span<const std::string> cols, const View& view) {
  auto sql = base_sql_with(cols, view, {});
  if (!sql) return sql;
  return engine::fill_in("({}) t", {*sql});
}

// A move's target is counted after the column is taken out: in a, b, c, d, moving a to 2 gives b,
// c, a, d. A target past the end puts it last, and a move of an unlisted column is skipped.
std::vector<std::string> apply_col_moves(std::vector<std::string> names, std::span<const Op::MoveColumn> moves) {
  for (const Op::MoveColumn& move : moves) {
    auto at = std::find(names.begin(), names.end(), move.col);
    if (at == names.end()) continue;
    std::string name = std::move(*at);
    names.erase(at);
    const std::size_t to = std::min(move.to, names.size());
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(to), std::move(name));
  }
  return names;
}

// Source columns, then computed ones, then split pieces, each name once and without the dropped
// ones. Moves come last because their positions count only visible columns.
std::vector<std::string> visible_cols(std::span<const std::string> cols, const View& view) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> listed;
  for (const std::string& c : cols)
    if (!view.dropped.contains(c) && listed.insert(c).second) out.push_back(c);
  for (const state::Computed& added : view.added) {
    if (view.dropped.contains(added.name) || std::find(cols.begin(), cols.end(), added.name) != cols.end()) continue;
    if (listed.insert(added.name).second) out.push_back(added.name);
  }
  for (const Op::Split& split : view.splits)
    for (const std::string& name : split.into)
      if (!view.dropped.contains(name) && listed.insert(name).second) out.push_back(name);
  return apply_col_moves(std::move(out), view.moves);
}

// Renames are looked up by the column's underlying name, newest first, and not chained: after a to
// b and then a to c, column a shows as c.
std::string shown_as(std::string_view name, const View& view) {
  for (auto it = view.renames.rbegin(); it != view.renames.rend(); ++it)
    if (it->col == name) return it->to;
  return std::string(name);
}

// The way back, also newest first; a name that no rename gives is taken as the column's own.
std::string column_for(std::string_view shown, std::span<const std::string>, const View& view) {
  for (auto it = view.renames.rbegin(); it != view.renames.rend(); ++it)
    if (it->to == shown) return it->col;
  return std::string(shown);
}

// Renaming comes after the moves, which refer to columns by their underlying names.
std::vector<std::string> shown_cols(std::span<const std::string> cols, const View& view) {
  std::vector<std::string> out = visible_cols(cols, view);
  for (std::string& name : out) name = shown_as(name, view);
  return out;
}

// Uses underlying names, not shown ones, as these are what base_sql_with projects. __rid stands in
// when nothing is visible, so that a caller's "SELECT __rid, {}" stays valid SQL.
std::string select_list(std::span<const std::string> cols, const View& view) {
  std::string out;
  for (const std::string& name : visible_cols(cols, view)) {
    if (!out.empty()) out += ", ";
    out += engine::quote_ident(name);
  }
  return out.empty() ? "__rid" : out;
}

}  // namespace zarnu::view
