#include "view/derive.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "engine/sql_template.hpp"
#include "redact/in_force.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using state::RowId;
using state::View;
using Names = std::set<std::string, std::less<>>;

template <class T, class... Kinds>
inline constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

bool is_source(std::span<const std::string> cols, std::string_view name) {
  return std::find(cols.begin(), cols.end(), name) != cols.end();
}

// The columns that decide which rows the view keeps and their order; none when one of them is a formula or a
// split part, which can read any column, or a dedupe reads every visible column.
std::optional<Names> read_by_rows(std::span<const std::string> cols, const View& view) {
  Names out;
  auto add = [&](const std::string& name) {
    if (!is_source(cols, name)) return false;
    out.insert(name);
    return true;
  };
  for (const Op::Filter& f : view.filters)
    if (!add(f.col)) return std::nullopt;
  if (view.sort && !add(view.sort->col)) return std::nullopt;
  for (const auto& set : view.dedupes) {
    if (set.empty()) return std::nullopt;
    for (const std::string& name : set)
      if (!add(name)) return std::nullopt;
  }
  return out;
}

// The columns a cell step writes; none for one that writes every column.
std::optional<Names> written(const Op& step) {
  if (const auto* e = step.get_if<Op::Edit>()) return Names{e->col};
  if (const auto* f = step.get_if<Op::Fill>()) return Names{f->col};
  if (const auto* p = step.get_if<Op::Paste>()) {
    Names out;
    for (const auto& [rid, col, value] : p->cells) out.insert(col);
    return out;
  }
  if (const auto* d = step.get_if<Op::FillDown>()) return Names{d->col};
  if (const auto* r = step.get_if<Op::Replace>()) return r->col ? std::optional<Names>(Names{*r->col}) : std::nullopt;
  if (const auto* s = step.get_if<Op::Standardize>()) return Names{s->col};
  if (const auto* c = step.get_if<Op::Clean>()) return Names{c->col};
  if (const auto* n = step.get_if<Op::ToNumber>()) return Names{n->col};
  if (const auto* b = step.get_if<Op::FixBad>()) return Names{b->col};
  if (const auto* t = step.get_if<Op::DateFormat>()) return Names{t->col};
  return Names{};
}

// The rows a step writes by row id, in order and once each; none for a step over a whole column.
std::optional<std::vector<RowId>> rows_written(const Op& step) {
  std::vector<RowId> out;
  if (const auto* e = step.get_if<Op::Edit>()) {
    out.push_back(e->rid);
  } else if (const auto* f = step.get_if<Op::Fill>()) {
    for (const auto& [rid, value] : f->cells) out.push_back(rid);
  } else if (const auto* p = step.get_if<Op::Paste>()) {
    for (const auto& [rid, col, value] : p->cells) out.push_back(rid);
  } else {
    return std::nullopt;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string q(std::string_view name) {
  return engine::quote_ident(name);
}

std::string ids_in(const std::vector<RowId>& rids) {
  std::string list;
  for (RowId rid : rids) {
    if (!list.empty()) list += ", ";
    list += std::to_string(rid);
  }
  // A long list is one hash join as a relation, not a test per id on every row.
  if (rids.size() <= 64) return engine::fill_in("__rid IN ({})", {list});
  return engine::fill_in("__rid IN (SELECT unnest([{}]))", {list});
}

std::string names_of(std::span<const std::string> visible, std::string_view prefix = "") {
  std::string out;
  for (const std::string& c : visible) out += engine::fill_in(", {}{}", {prefix, q(c)});
  return out;
}

std::string text_cells(std::span<const std::string> visible) {
  std::string out;
  for (const std::string& c : visible) out += engine::fill_in(", CAST({} AS VARCHAR) AS {}", {q(c), q(c)});
  return out;
}

std::expected<std::uint64_t, Failure> count_of(engine::Connection& con, const std::string& table) {
  auto counted = con.fetch("SELECT count(*) FROM " + q(table));
  if (!counted) return std::unexpected(counted.error());
  const auto cell = counted->scalar();
  std::uint64_t n = 0;
  if (!cell || std::from_chars(cell->data(), cell->data() + cell->size(), n).ec != std::errc())
    return std::unexpected(other_failure("The row count could not be read."));
  return n;
}

// N_idx from rows of (__pos, __rid, the visible cells), and the view N over it.
std::expected<Built, Failure> write_table(engine::Connection& con, std::string_view name,
                                          std::span<const std::string> visible, const std::string& select,
                                          std::uint64_t rows) {
  const std::string n = q(name), idx = q(std::string(name) + "_idx");
  auto done = con.run(engine::fill_in("CREATE TABLE {} AS {}; CREATE VIEW {} AS SELECT __pos, __rid{} FROM {};",
                                      {idx, select, n, names_of(visible), idx}));
  if (!done) return std::unexpected(done.error());
  return Built{std::string(name), std::nullopt, rows, 0};
}

// The parent's cells with the changed rows' cells from `changed` (__rid and the visible cells).
std::string read_through(std::string_view base_idx, std::string_view changed, std::span<const std::string> visible) {
  std::string items;
  for (const std::string& c : visible)
    items += engine::fill_in(", CASE WHEN c.__rid IS NULL THEN b.{} ELSE c.{} END AS {}", {q(c), q(c), q(c)});
  return engine::fill_in("SELECT b.__pos, b.__rid{} FROM {} b LEFT JOIN {} c ON b.__rid = c.__rid", {items, base_idx, changed});
}

// A step by row id: the written rows computed again under the new view, every visible cell, over the parent.
// The cells a step writes by row id, per column, the last write of a cell winning.
std::map<std::string, std::map<RowId, std::string>, std::less<>> cells_written(const Op& step) {
  std::map<std::string, std::map<RowId, std::string>, std::less<>> out;
  if (const auto* e = step.get_if<Op::Edit>()) out[e->col][e->rid] = e->value;
  if (const auto* f = step.get_if<Op::Fill>())
    for (const auto& [rid, value] : f->cells) out[f->col][rid] = value;
  if (const auto* p = step.get_if<Op::Paste>())
    for (const auto& [rid, col, value] : p->cells) out[col][rid] = value;
  return out;
}

std::expected<bool, Failure> text_source(engine::Connection& con, std::span<const std::string> cols, const View& after,
                                         const std::string& column) {
  if (!is_source(cols, column)) return false;
  if (redact::masks_in_force(after, redact::locked_by_policy(cols)).contains(column)) return false;
  auto described = con.fetch(engine::fill_in("DESCRIBE SELECT {} FROM data", {q(column)}));
  if (!described) return std::unexpected(described.error());
  return described->size() == 1 && described->cells[0].size() > 1 && described->cells[0][1] == "VARCHAR";
}

// The written rows read from the parent with the step's values run through the column's transforms: an edit
// wins over the column's fills, so its cell needs nothing of the row store. None when a formula or split part
// is shown, or a written column is not shown text as it is stored.
std::expected<std::optional<std::string>, Failure> fresh_over_parent(engine::Connection& con,
                                                                     std::span<const std::string> cols,
                                                                     const View& after, const Built& parent,
                                                                     const Op& step, const std::vector<RowId>& rids,
                                                                     std::span<const std::string> visible) {
  for (const std::string& c : visible)
    if (!is_source(cols, c)) return std::nullopt;
  const auto written_cells = cells_written(step);
  std::string items, joins;
  std::size_t i = 0;
  for (const std::string& c : visible) {
    auto found = written_cells.find(c);
    if (found == written_cells.end()) {
      items += ", p." + q(c);
      continue;
    }
    auto plain = text_source(con, cols, after, c);
    if (!plain) return std::unexpected(plain.error());
    if (!*plain) return std::nullopt;
    const std::string e = "__w" + std::to_string(i++);
    std::string value = e + ".v";
    for (const Op& op : after.transforms)
      if (!written(op) || written(op)->contains(c)) value = apply_transform(std::move(value), op);
    items += engine::fill_in(", CASE WHEN {}.r IS NULL THEN p.{} ELSE CAST({} AS VARCHAR) END AS {}", {e, q(c), value, q(c)});
    std::string ids, values;
    for (const auto& [rid, text] : found->second) {
      ids += (ids.empty() ? "" : ", ") + std::to_string(rid);
      values += (values.empty() ? "" : ", ") + engine::quote_literal(text);
    }
    joins += engine::fill_in(" LEFT JOIN (SELECT unnest([{}]) AS r, unnest([{}]::VARCHAR[]) AS v) {} ON p.__rid = {}.r",
                             {ids, values, e, e});
  }
  return engine::fill_in("SELECT p.__rid{} FROM {} p{} WHERE p.{}", {items, q(parent.name), joins, ids_in(rids)});
}

using Cells = std::map<std::string, std::map<RowId, std::string>, std::less<>>;

// An overlay's cells with the step's written over them, and the columns known to be text.
struct Inline {
  Cells cells;
  Names text;
};

// The parent's cells with the step's written over them, when each written cell shows its value as it stands (a
// source column of text, shown unmasked, with no transform over it, and no formula or split part shown) and
// each column keeps few enough changed cells to test them inline; none otherwise.
std::expected<std::optional<Inline>, Failure> inline_cells(engine::Connection& con, std::span<const std::string> cols,
                                                           const View& after, const Built& parent, const Op* step,
                                                           std::span<const std::string> visible) {
  if (parent.base && !parent.in_view) return std::nullopt;
  for (const std::string& c : visible)
    if (!is_source(cols, c)) return std::nullopt;
  Inline out{parent.cells, parent.text};
  if (!step) return out;
  const auto masked = redact::masks_in_force(after, redact::locked_by_policy(cols));
  for (auto& [column, by_rid] : cells_written(*step)) {
    if (std::find(visible.begin(), visible.end(), column) == visible.end()) continue;
    if (masked.contains(column)) return std::nullopt;
    for (const Op& op : after.transforms)
      if (!written(op) || written(op)->contains(column)) return std::nullopt;
    if (!out.text.contains(column)) {
      auto plain = text_source(con, cols, after, column);
      if (!plain) return std::unexpected(plain.error());
      if (!*plain) return std::nullopt;
      out.text.insert(column);
    }
    auto& into = out.cells[column];
    for (auto& [rid, text] : by_rid) into[rid] = std::move(text);
    if (into.size() > EDIT_CASE_MAX) return std::nullopt;
  }
  return out;
}

// The view N over the base's N_idx with the changed cells in place.
std::expected<Built, Failure> write_inline(engine::Connection& con, std::string_view name, std::string_view base_name,
                                           std::span<const std::string> visible, Inline made, std::uint64_t rows) {
  std::string items;
  std::set<RowId> changed;
  for (const std::string& c : visible) {
    auto found = made.cells.find(c);
    if (found == made.cells.end() || found->second.empty()) {
      items += ", " + q(c);
      continue;
    }
    std::string expr = "CASE __rid";
    for (const auto& [rid, text] : found->second) {
      expr += engine::fill_in(" WHEN {} THEN {}", {std::to_string(rid), engine::quote_literal(text)});
      changed.insert(rid);
    }
    items += engine::fill_in(", {} ELSE {} END AS {}", {expr, q(c), q(c)});
  }
  auto done = con.run(engine::fill_in("CREATE VIEW {} AS SELECT __pos, __rid{} FROM {};",
                                      {q(name), items, q(std::string(base_name) + "_idx")}));
  if (!done) return std::unexpected(done.error());
  std::erase_if(made.cells, [](const auto& entry) { return entry.second.empty(); });
  return Built{std::string(name), std::string(base_name), rows,         changed.size(),
               true,              std::move(made.cells),   std::move(made.text)};
}

std::expected<Built, Failure> by_rows(engine::Connection& con, std::span<const std::string> cols, const View& after,
                                      const Built& parent, const Op* step, const std::vector<RowId>& rids,
                                      std::string_view name) {
  const std::vector<std::string> visible = visible_cols(cols, after);
  const std::string base_name = parent.base.value_or(parent.name);
  {
    auto cells = inline_cells(con, cols, after, parent, step, visible);
    if (!cells) return std::unexpected(cells.error());
    if (*cells) return write_inline(con, name, base_name, visible, std::move(**cells), parent.rows);
  }
  std::string fresh;
  std::optional<std::string> quick;
  if (step && !rids.empty()) {
    auto over = fresh_over_parent(con, cols, after, parent, *step, rids, visible);
    if (!over) return std::unexpected(over.error());
    quick = std::move(*over);
  }
  if (rids.empty()) {
    fresh = engine::fill_in("SELECT __rid{} FROM {} LIMIT 0", {names_of(visible), q(parent.name)});
  } else if (quick) {
    fresh = std::move(*quick);
  } else {
    BaseOptions only;
    only.window = RowWindow{rids.front(), rids.back() + 1};
    auto base = base_sql_with(cols, after, {}, only);
    if (!base) return std::unexpected(other_failure(base.error()));
    fresh = engine::fill_in("SELECT __rid{} FROM ({}) t WHERE {}", {text_cells(visible), *base, ids_in(rids)});
  }
  std::uint64_t carried = 0;
  if (parent.in_view) {
    // The rows an inline overlay changed, as its view shows them.
    std::set<RowId> ids;
    for (const auto& [column, by_rid] : parent.cells)
      for (const auto& [rid, text] : by_rid)
        if (!std::binary_search(rids.begin(), rids.end(), rid)) ids.insert(rid);
    carried = ids.size();
    if (!ids.empty())
      fresh += engine::fill_in(" UNION ALL SELECT __rid{} FROM {} WHERE {}",
                               {names_of(visible), q(parent.name), ids_in({ids.begin(), ids.end()})});
  } else if (parent.base) {
    const std::string before_chg = parent.name + "_chg";
    auto n = count_of(con, before_chg);
    if (!n) return std::unexpected(n.error());
    carried = *n;
    if (!rids.empty()) fresh += engine::fill_in(" UNION ALL SELECT * FROM {} WHERE NOT {}", {q(before_chg), ids_in(rids)});
    else fresh += engine::fill_in(" UNION ALL SELECT * FROM {}", {q(before_chg)});
  }
  const std::string base_idx = q(base_name + "_idx");
  if (carried + rids.size() > OVERLAY_ROWS_MAX) {
    // Many changed rows read through a join on every page: they get a table of their own.
    return write_table(con, name, visible,
                       engine::fill_in("{} ORDER BY b.__pos", {read_through(base_idx, "(" + fresh + ")", visible)}),
                       parent.rows);
  }
  const std::string n = q(name), chg = q(std::string(name) + "_chg");
  auto done = con.run(engine::fill_in("CREATE TABLE {} AS {}; CREATE VIEW {} AS {};",
                                      {chg, fresh, n, read_through(base_idx, chg, visible)}));
  if (!done) return std::unexpected(done.error());
  return Built{std::string(name), base_name, parent.rows, carried + rids.size()};
}

// Whether the column's cell in the parent is its value before the step itself: a source column of text, shown
// unmasked, that no formula or split part shown reads.
std::expected<bool, Failure> cell_is_value(engine::Connection& con, std::span<const std::string> cols,
                                           const View& before, const View& after, const std::string& column) {
  if (!is_source(cols, column)) return false;
  if (redact::masks_in_force(after, redact::locked_by_policy(cols)).contains(column)) return false;
  auto expr = plain_expr(column, cols, before, 0);
  if (!expr) return std::unexpected(other_failure(expr.error()));
  if (!*expr) return false;
  auto described = con.fetch(engine::fill_in("DESCRIBE SELECT {} AS v FROM data", {**expr}));
  if (!described) return std::unexpected(described.error());
  return described->size() == 1 && described->cells[0].size() > 1 && described->cells[0][1] == "VARCHAR";
}

// A step over whole columns: a table of the parent's rows with the written columns' cells made again.
std::expected<Built, Failure> by_columns(engine::Connection& con, std::span<const std::string> cols,
                                         const View& before, const View& after, const Built& parent, const Op& step,
                                         std::string_view name) {
  const std::vector<std::string> visible = visible_cols(cols, after);
  const std::optional<Names> wrote = written(step);
  Names rewrite;
  for (const std::string& c : visible)
    if (!wrote || wrote->contains(c)) rewrite.insert(c);
  const bool derived_shown =
      std::any_of(visible.begin(), visible.end(), [&](const std::string& c) { return !is_source(cols, c); });
  if (rewrite.empty() && !derived_shown) return by_rows(con, cols, after, parent, nullptr, {}, name);

  bool over_cells = !derived_shown;
  const auto* fill = step.get_if<Op::FillDown>();
  for (const std::string& c : rewrite) {
    if (!over_cells) break;
    if (fill) {
      // A fill comes before the column's edits and transforms: over the cell only when it has none.
      const bool edited = std::any_of(after.edits.begin(), after.edits.end(), [&](const auto& e) { return e.first.second == c; });
      const bool transformed = std::any_of(after.transforms.begin(), after.transforms.end(), [&](const Op& op) {
        return written(op) ? written(op)->contains(c) : true;
      });
      if (edited || transformed) over_cells = false;
    }
    if (over_cells) {
      auto plain = cell_is_value(con, cols, before, after, c);
      if (!plain) return std::unexpected(plain.error());
      over_cells = *plain;
    }
  }
  const std::string parent_view = q(parent.name);
  const std::string order = parent.base ? " ORDER BY __pos" : "";
  if (over_cells) {
    std::string items;
    for (const std::string& c : visible) {
      if (!rewrite.contains(c)) {
        items += ", " + q(c);
        continue;
      }
      const std::string value = fill ? fill_expr(q(c), step) : apply_transform(q(c), step);
      items += engine::fill_in(", CAST({} AS VARCHAR) AS {}", {value, q(c)});
    }
    return write_table(con, name, visible,
                       engine::fill_in("SELECT __pos, __rid{} FROM {}{}", {items, parent_view, order}), parent.rows);
  }
  // Each written or derived cell is computed again from the row store under the new view, by row id.
  std::vector<std::string> again;
  for (const std::string& c : visible)
    if (rewrite.contains(c) || !is_source(cols, c)) again.push_back(c);
  auto base = base_sql_with(cols, after, {});
  if (!base) return std::unexpected(other_failure(base.error()));
  std::string items;
  for (const std::string& c : visible)
    items += engine::fill_in(std::find(again.begin(), again.end(), c) != again.end() ? ", n.{}" : ", p.{}", {q(c)});
  return write_table(con, name, visible,
                     engine::fill_in("SELECT p.__pos, p.__rid{} FROM {} p JOIN (SELECT __rid{} FROM ({}) t) n ON "
                                     "p.__rid = n.__rid ORDER BY p.__pos",
                                     {items, parent_view, text_cells(again), *base}),
                     parent.rows);
}

}  // namespace

std::expected<std::optional<Built>, Failure> derive_inline(engine::Connection& con, std::span<const std::string> cols,
                                                           const View& before, const Built& parent, const Op& step,
                                                           std::string_view name) {
  if (!rows_written(step)) return std::nullopt;
  View after = before.clone();
  state::replay(after, step);
  const std::vector<std::string> visible = visible_cols(cols, after);
  auto cells = inline_cells(con, cols, after, parent, &step, visible);
  if (!cells) return std::unexpected(cells.error());
  if (!*cells) return std::nullopt;
  auto made = write_inline(con, name, parent.base.value_or(parent.name), visible, std::move(**cells), parent.rows);
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

std::optional<Page> patched(const Page& page, std::span<const std::string> columns, const Built& made) {
  if (!made.in_view) return std::nullopt;
  Page out = page;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto found = made.cells.find(columns[i]);
    if (found == made.cells.end()) continue;
    for (PageRow& row : out) {
      if (i >= row.cells.size()) return std::nullopt;
      if (auto cell = found->second.find(row.rid); cell != found->second.end()) row.cells[i] = cell->second;
    }
  }
  return out;
}

Reuse reuse_of(std::span<const std::string> cols, const View& before, const Op& step) {
  return std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (is_one_of<T, Op::Highlight, Op::Paint, Op::Unhighlight, Op::RenameColumn>) {
          return Reuse::same;
        } else if constexpr (is_one_of<T, Op::Edit, Op::Fill, Op::Paste, Op::FillDown, Op::Replace, Op::Standardize,
                                       Op::Clean, Op::ToNumber, Op::FixBad, Op::DateFormat>) {
          if constexpr (std::is_same_v<T, Op::Paste>)
            if (!o.added.empty()) return Reuse::build;
          const std::optional<Names> read = read_by_rows(cols, before);
          if (!read) return Reuse::build;
          const std::optional<Names> wrote = written(step);
          if (!wrote) return read->empty() ? Reuse::cells : Reuse::build;
          for (const std::string& c : *wrote)
            if (read->contains(c)) return Reuse::build;
          return Reuse::cells;
        } else {
          return Reuse::build;
        }
      },
      step.v);
}

std::expected<Built, Failure> derive(engine::Connection& con, std::span<const std::string> cols, const View& before,
                                     const Built& parent, const Op& step, std::string_view name) {
  View after = before.clone();
  state::replay(after, step);
  if (auto rids = rows_written(step)) return by_rows(con, cols, after, parent, &step, *rids, name);
  return by_columns(con, cols, before, after, parent, step, name);
}

}  // namespace zarnu::view
