#include "view/change_cells.hpp"

#include <algorithm>

#include "engine/one_integer.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::view {
namespace {

using state::Op;

// The column a transform names, or none for a step that is not one of the six (or a replace of every column).
const std::string* named_column(const Op& step) {
  if (const auto* r = step.get_if<Op::Replace>()) return r->col ? &*r->col : nullptr;
  if (const auto* s = step.get_if<Op::Standardize>()) return &s->col;
  if (const auto* c = step.get_if<Op::Clean>()) return &c->col;
  if (const auto* n = step.get_if<Op::ToNumber>()) return &n->col;
  if (const auto* b = step.get_if<Op::FixBad>()) return &b->col;
  if (const auto* d = step.get_if<Op::DateFormat>()) return &d->col;
  return nullptr;
}

}  // namespace

std::vector<std::string> affected_columns(std::span<const std::string> cols, const state::View& view, const Op& step) {
  std::vector<std::string> visible = visible_cols(cols, view);
  if (const auto* r = step.get_if<Op::Replace>(); r && !r->col) return visible;
  const std::string* col = named_column(step);
  if (!col || std::find(visible.begin(), visible.end(), *col) == visible.end()) return {};
  return {*col};
}

std::expected<std::uint64_t, Failure> change_cells(engine::Connection& con, std::span<const std::string> cols,
                                                   const state::View& view, const Op& step) {
  const std::vector<std::string> affected = affected_columns(cols, view, step);
  if (affected.empty()) return 0;
  state::View after = view.clone();
  after.transforms.push_back(step);

  // Each value after the step is computed where its column's clear value can be read (inside the masking
  // relation for a masked source column) and masked there, so a partly masked column still counts what shows.
  std::vector<ColumnValue> values;
  std::string sum;
  for (std::size_t i = 0; i < affected.size(); ++i) {
    auto expr = masked_expr(affected[i], cols, after, 0);
    if (!expr) return std::unexpected(other_failure(expr.error()));
    if (!*expr) return 0;
    const std::string alias = "__ac" + std::to_string(i);
    values.push_back({alias, affected[i], true, &after});
    if (!sum.empty()) sum += " + ";
    sum += engine::fill_in("count(*) FILTER (WHERE {} IS DISTINCT FROM {})", {engine::quote_ident(alias), engine::quote_ident(affected[i])});
  }
  auto rows = rows_sql_with(cols, view, {}, values);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  auto counted = con.fetch(engine::fill_in("SELECT {} FROM ({}) t", {sum, *rows}));
  ZARNU_PROPAGATE(counted);
  auto n = engine::one_integer(*counted);
  if (!n) return std::unexpected(other_failure(n.error()));
  return *n < 0 ? 0 : static_cast<std::uint64_t>(*n);
}

}  // namespace zarnu::view
