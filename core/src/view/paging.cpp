#include "view/paging.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <map>

#include "engine/cells.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "redact/in_force.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using state::View;

// Key bytes: an entry is a letter, 0x01, its fields split by 0x01, then 0x02; lists inside a field are joined by
// 0x03. Inside a text those four bytes are written after the escape byte 0x04, so no text can forge an entry.
constexpr char FIELD = '\x01', END = '\x02', LIST = '\x03', ESCAPE = '\x04';

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == FIELD || ch == END || ch == LIST || ch == ESCAPE) out += ESCAPE;
    out += ch;
  }
  return out;
}

std::string list_of(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += LIST;
    out += escaped(texts[i]);
  }
  return out;
}

std::string ids_of(const std::vector<state::RowId>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

// Fields are written as given: callers escape texts and build lists first.
void entry(std::string& key, char letter, std::initializer_list<std::string_view> fields) {
  key += letter;
  for (std::string_view f : fields) {
    key += FIELD;
    key += f;
  }
  key += END;
}

std::uint64_t end_of(std::uint64_t offset, std::uint64_t limit) {
  return limit > std::numeric_limits<std::uint64_t>::max() - offset ? std::numeric_limits<std::uint64_t>::max()
                                                                    : offset + limit;
}

// ", " and the quoted names, or "" when there are none.
std::string column_tail(std::span<const std::string> columns) {
  std::string out;
  for (const std::string& c : columns) out += ", " + engine::quote_ident(c);
  return out;
}

std::expected<std::uint64_t, Failure> whole_number(const engine::Rows& rows) {
  const auto cell = rows.scalar();
  std::uint64_t n = 0;
  if (!cell) return std::unexpected(other_failure("The row count could not be read."));
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), n);
  if (ec != std::errc() || end != cell->data() + cell->size())
    return std::unexpected(other_failure("The row count could not be read."));
  return n;
}

// Rows of (row id, cells...) as a page; with no cells the select list repeats __rid, which is no cell.
std::expected<Page, Failure> page_of(engine::Connection& con, const std::string& sql, bool cells = true) {
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  Page page;
  page.reserve(rows->size());
  for (auto& row : rows->cells) {
    PageRow out;
    if (row.empty() || !row[0]) return std::unexpected(other_failure("A row of the view has no row id."));
    const std::string& id = *row[0];
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), out.rid);
    if (ec != std::errc() || end != id.data() + id.size())
      return std::unexpected(other_failure("A row of the view has no row id."));
    out.cells.reserve(row.size() - 1);
    for (std::size_t i = 1; cells && i < row.size(); ++i)
      out.cells.push_back(row[i] ? std::move(*row[i]) : std::string());
    page.push_back(std::move(out));
  }
  return page;
}

}  // namespace

namespace {

// Every cell the view shows is its source cell or a cell edit: nothing is computed from it.
bool plain_cells(std::span<const std::string> cols, const View& view) {
  return view.added.empty() && view.splits.empty() && view.transforms.empty() && view.fill_downs.empty() &&
         redact::masks_in_force(view, redact::locked_by_policy(cols)).empty();
}

// A column looked up in another tab reads a whole snapshot for every page it is asked for.
bool looks_up(const View& view) {
  return std::any_of(view.added.begin(), view.added.end(), [](const state::Computed& c) {
    return text::ascii_lower(c.expr).find("read_parquet") != std::string::npos;
  });
}

}  // namespace

bool needs_building(const View& view) {
  return !view.filters.empty() || view.sort || !view.dedupes.empty() || !view.deleted.empty() ||
         !view.new_rows.empty() || !view.row_moves.empty() || looks_up(view);
}

std::string view_key(const View& view) {
  std::string key;
  for (const Op::Filter& f : view.filters) entry(key, 'f', {escaped(f.col), escaped(f.kind), escaped(f.value)});
  if (view.sort)
    entry(key, 's', {escaped(view.sort->col), view.sort->desc ? "d" : "a"});
  else
    entry(key, 's', {"-"});
  for (const std::string& name : view.dropped) entry(key, 'x', {escaped(name)});
  for (const state::Computed& c : view.added) entry(key, 'c', {escaped(c.name), escaped(c.expr)});
  for (const auto& [column, mode] : view.masks) entry(key, 'm', {escaped(column), escaped(mode)});
  for (const std::string& column : view.kind_locked) entry(key, 'k', {escaped(column)});
  for (const Op& op : view.transforms) entry(key, 't', {escaped(op.compact())});
  for (const Op::Split& s : view.splits) entry(key, 'p', {escaped(s.col), escaped(s.sep), list_of(s.into)});
  for (const auto& set : view.dedupes) entry(key, 'u', {list_of(set)});
  if (!view.deleted.empty()) entry(key, 'r', {ids_of({view.deleted.begin(), view.deleted.end()})});
  for (const Op& op : view.fill_downs) entry(key, 'l', {escaped(op.compact())});
  for (const auto& row : view.new_rows) entry(key, 'n', {list_of(row)});
  for (const auto& [at, value] : view.edits)
    entry(key, 'e', {std::to_string(at.first), escaped(at.second), escaped(value)});
  // Column moves have a letter of their own: under the masks' letter a move could equal a mask.
  for (const Op::MoveColumn& m : view.moves) entry(key, 'o', {escaped(m.col), std::to_string(m.to)});
  for (const Op::MoveRows& m : view.row_moves)
    entry(key, 'w', {ids_of(m.rids), m.before ? std::to_string(*m.before) : std::string("-")});
  return key;
}

std::expected<SortFacts, Failure> sort_facts(engine::Connection& con, std::span<const std::string> cols,
                                             const View& view) {
  if (!view.sort) return SortFacts{};
  auto base = base_sql_with(cols, view, {});
  if (!base) return SortFacts{};
  // Over the base rows, before filters: what holds for them holds for any rows the view keeps. On a column of
  // words the engine rules out whole row groups by their ranges; on one of numbers the first row answers.
  auto read = con.fetch(engine::fill_in("SELECT 1 FROM ({}) t WHERE {} LIMIT 1",
                                        {*base, engine::number_screen(engine::quote_ident(view.sort->col))}));
  if (!read) {
    if (read.error().kind == Failure::Kind::cancelled) return std::unexpected(std::move(read.error()));
    return SortFacts{};
  }
  return SortFacts{!read->cells.empty()};
}

std::expected<std::uint64_t, Failure> materialize(engine::Connection& con, std::span<const std::string> cols, const View& view,
                                                  std::string_view name, std::optional<SortFacts> known) {
  auto rows = view_sql(cols, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  const std::vector<std::string> visible = visible_cols(cols, view);
  auto facts = known ? std::expected<SortFacts, Failure>(*known) : sort_facts(con, cols, view);
  ZARNU_PROPAGATE(facts);
  const std::string order = order_expr(view, cols, *facts);
  const std::string n = engine::quote_ident(name);
  const std::string idx = engine::quote_ident(std::string(name) + "_idx");
  const std::string ord = engine::quote_ident(std::string(name) + "_ord");

  // Whatever the names held before goes, each object by its own kind.
  std::string drops;
  {
    std::string listed;
    for (const char* suffix : {"", "_idx", "_rows", "_ord"})
      listed += (listed.empty() ? "" : ", ") + engine::quote_literal(std::string(name) + suffix);
    auto held =
        con.fetch(engine::fill_in("SELECT table_name, table_type FROM information_schema.tables WHERE table_catalog "
                          "= current_database() AND table_schema = current_schema() AND table_name IN ({}) ORDER BY "
                          "table_type = 'VIEW' DESC",
                          {listed}));
    ZARNU_PROPAGATE(held);
    for (const auto& row : held->cells) {
      if (row.size() < 2 || !row[0] || !row[1]) continue;
      const bool is_view = *row[1] == "VIEW";
      drops += engine::fill_in(is_view ? "DROP VIEW IF EXISTS {}; " : "DROP TABLE IF EXISTS {}; ", {engine::quote_ident(*row[0])});
    }
  }

  std::string cells, names;
  for (const std::string& c : visible) {
    const std::string q = engine::quote_ident(c);
    cells += engine::fill_in(", CAST(t.{} AS VARCHAR) AS {}", {q, q});
    names += ", " + q;
  }
  // One sort of the whole rows, written in its order: the engine keeps that order as the table's row order, so a
  // row's place is its row number there and needs no second sort. Numbering the rows in the statement itself runs
  // the write on one thread; numbering the keys and joining the cells to them sorted the cells a second time. A
  // column named rowid would hide the row number: such a view numbers its keys and joins its cells.
  const bool hides_rowid =
      std::any_of(visible.begin(), visible.end(), [](const std::string& c) { return text::ascii_lower(c) == "rowid"; });
  const std::string batch =
      hides_rowid
          ? drops + engine::fill_in("CREATE TABLE {} AS SELECT k.__pos, t.__rid{} FROM (SELECT __rid, row_number() "
                                    "OVER (ORDER BY {}) - 1 AS __pos FROM ({}) t) k JOIN ({}) t ON t.__rid = k.__rid "
                                    "ORDER BY k.__pos; CREATE VIEW {} AS SELECT __pos, __rid{} FROM {};",
                                    {idx, cells, order, *rows, *rows, n, names, idx})
          : drops + engine::fill_in("CREATE TABLE {} AS SELECT t.__rid{} FROM ({}) t ORDER BY {}; CREATE VIEW {} AS "
                                    "SELECT rowid AS __pos, * FROM {}; CREATE VIEW {} AS SELECT __pos, __rid{} FROM {};",
                                    {ord, cells, *rows, order, idx, ord, n, names, idx});
  ZARNU_PROPAGATE(con.run(batch));
  auto counted = con.fetch(engine::fill_in("SELECT count(*) FROM {}", {idx}));
  ZARNU_PROPAGATE(counted);
  return whole_number(*counted);
}

std::expected<Page, Failure> fetch(engine::Connection& con, std::span<const std::string> cols, const View& view,
                                   std::uint64_t offset, std::uint64_t limit, std::optional<SortFacts> known) {
  const std::string list = select_list(cols, view);
  const bool any = !visible_cols(cols, view).empty();
  if (limit == 0) return Page{};
  if (needs_building(view)) {
    // Sorting and filtering the whole view for each page would cost as much as a build; only the first
    // positions, or one row, are read this way.
    if (limit > 1) {
      if (offset >= UNBUILT_READ_LIMIT)
        return std::unexpected(other_failure("Still preparing the view. Try again in a moment."));
      limit = std::min(limit, UNBUILT_READ_LIMIT - offset);
    }
    auto rows = view_sql(cols, view);
    if (!rows) return std::unexpected(other_failure(rows.error()));
    auto facts = known ? std::expected<SortFacts, Failure>(*known) : sort_facts(con, cols, view);
    ZARNU_PROPAGATE(facts);
    const std::string order = where_order(view, cols, *facts).second;
    // Cells that are the source's own cost nothing to carry: one top-N reads each column once, where a pick then a
    // read of the picked rows' cells reads them twice.
    if (plain_cells(cols, view))
      return page_of(con,
                     engine::fill_in("SELECT __rid, {} FROM ({}) t{} LIMIT {} OFFSET {}",
                                     {list, *rows, order, std::to_string(limit), std::to_string(offset)}),
                     any);
    // The rows' places are picked from their ids and sort keys alone, then only those rows get every cell: ordering
    // whole rows made every cell of the view for every row before the first screen could show.
    auto picked = con.fetch(engine::fill_in("SELECT __rid FROM ({}) t{} LIMIT {} OFFSET {}",
                                            {*rows, order, std::to_string(limit), std::to_string(offset)}));
    ZARNU_PROPAGATE(picked);
    std::string ids;
    for (const auto& row : picked->cells) {
      if (row.empty() || !row[0]) return std::unexpected(other_failure("A row of the view has no row id."));
      ids += (ids.empty() ? "" : ", ") + *row[0];
    }
    if (ids.empty()) return Page{};
    return page_of(con, engine::fill_in("SELECT __rid, {} FROM ({}) t WHERE __rid IN ({}){}", {list, *rows, ids, order}),
                   any);
  }
  const std::uint64_t end = end_of(offset, limit);
  BaseOptions window;
  window.window = RowWindow{offset, end};
  auto base = base_sql_with(cols, view, {}, window);
  if (!base) return std::unexpected(other_failure(base.error()));
  return page_of(con,
                 engine::fill_in("SELECT __rid, {} FROM ({}) t WHERE __rid >= {} AND __rid < {} ORDER BY __rid",
                         {list, *base, std::to_string(offset), std::to_string(end)}),
                 any);
}

std::expected<Page, Failure> fetch_at(engine::Connection& con, std::string_view name, std::span<const std::string> columns,
                                      std::uint64_t offset, std::uint64_t limit) {
  if (limit == 0) return Page{};
  return page_of(con, engine::fill_in("SELECT __rid{} FROM {} WHERE __pos >= {} AND __pos < {} ORDER BY __pos",
                              {column_tail(columns), engine::quote_ident(name), std::to_string(offset),
                               std::to_string(end_of(offset, limit))}));
}

std::optional<std::vector<std::size_t>> cell_positions(std::span<const std::string> cols, const View& view) {
  if (needs_building(view) || !view.added.empty() || !view.splits.empty() || !view.transforms.empty() ||
      !view.fill_downs.empty() || !redact::masks_in_force(view, redact::locked_by_policy(cols)).empty())
    return std::nullopt;
  std::map<std::string_view, std::size_t> place;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (!place.emplace(cols[i], i).second) return std::nullopt;  // a name twice: the cells cannot tell them apart
  std::vector<std::size_t> out;
  for (const std::string& name : visible_cols(cols, view)) {
    auto found = place.find(name);
    if (found == place.end()) return std::nullopt;
    out.push_back(found->second);
  }
  return out;
}

std::expected<Page, Failure> fetch_cells(engine::Connection& con, std::string_view table,
                                         std::span<const std::string> cols, const View& view, std::uint64_t offset,
                                         std::uint64_t limit) {
  const auto positions = cell_positions(cols, view);
  if (!positions) return std::unexpected(other_failure("This view is not read from the file's cells."));
  if (limit == 0) return Page{};
  const std::uint64_t end = end_of(offset, limit);
  auto rows = engine::Cells::rows(con, table, cols.size(), offset, end);
  ZARNU_PROPAGATE(rows);
  Page page;
  page.reserve(rows->size());
  for (auto& row : *rows) {
    PageRow out;
    out.rid = row.rid;
    out.cells.reserve(positions->size());
    for (std::size_t at : *positions) out.cells.push_back(row.cells[at] ? std::move(*row.cells[at]) : std::string());
    page.push_back(std::move(out));
  }
  if (view.edits.empty()) return page;
  std::map<std::string_view, std::size_t> shown;
  for (std::size_t i = 0; i < positions->size(); ++i) shown.emplace(cols[(*positions)[i]], i);
  for (auto it = view.edits.lower_bound({offset, std::string()}); it != view.edits.end() && it->first.first < end;
       ++it) {
    const auto column = shown.find(it->first.second);
    const auto row = std::lower_bound(page.begin(), page.end(), it->first.first,
                                      [](const PageRow& r, state::RowId rid) { return r.rid < rid; });
    if (column != shown.end() && row != page.end() && row->rid == it->first.first)
      row->cells[column->second] = it->second;
  }
  return page;
}

std::expected<std::uint64_t, Failure> count(engine::Connection& con, std::span<const std::string> cols, const View& view) {
  auto rows = view_sql(cols, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  auto counted = con.fetch(engine::fill_in("SELECT count(*) FROM ({}) t", {*rows}));
  ZARNU_PROPAGATE(counted);
  return whole_number(*counted);
}

std::expected<std::vector<std::vector<std::string>>, Failure> str_rows(engine::Connection& con, std::string_view sql,
                                                                       std::size_t n) {
  auto rows = con.fetch(sql);
  ZARNU_PROPAGATE(rows);
  std::vector<std::vector<std::string>> out;
  out.reserve(rows->size());
  for (auto& row : rows->cells) {
    auto& texts = out.emplace_back();
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) texts.push_back(i < row.size() && row[i] ? std::move(*row[i]) : std::string());
  }
  return out;
}

}  // namespace zarnu::view
