#pragma once

// Views built once and read by position: the key that tells views apart, the build, the page readers, the row
// count and a small reader of text rows.
//
// A built view of name N is the table N_ord (__rid, the visible columns' cell texts) written in the view's order
// by one sort, the view N_idx that numbers its rows by their place in it (__pos), so a page is one narrow range
// read, and the view N of __pos, __rid and the cells. Nothing stored holds the row SQL itself: it can carry
// formulas and the hash mask's key.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/op.hpp"
#include "state/view.hpp"
#include "view/rows.hpp"

namespace zarnu::view {

// A view that has not been built is read in its order only this far (what the grid asks while a build runs),
// or one row at a time: further positions need the built view.
inline constexpr std::uint64_t UNBUILT_READ_LIMIT = 500;

struct PageRow {
  state::RowId rid = 0;
  std::vector<std::string> cells;  // one per column asked for; NULL as ""
  bool operator==(const PageRow&) const = default;
};
using Page = std::vector<PageRow>;

// Whether the view has a filter, a sort, a dedupe set, a deleted row, an added row, a row move or a column
// looked up in another tab.
bool needs_building(const state::View& view);

// The bytes that identify what a view does to rows and cells: equal for views that give the same rows and
// cells, different otherwise. Kept in memory only.
std::string view_key(const state::View& view);

// What the view's sorted column holds over every row its rows are picked from, read in one pass over that column;
// the facts that assume everything for a view without a sort, or when the column cannot be read (the build then
// reports why).
std::expected<SortFacts, Failure> sort_facts(engine::Connection& con, std::span<const std::string> cols,
                                             const state::View& view);

// Builds the view under the name, replacing whatever the name and its index held; the number of rows. Facts read
// earlier for the same view and rows spare the build its own read of them.
std::expected<std::uint64_t, Failure> materialize(engine::Connection& con, std::span<const std::string> cols,
                                                  const state::View& view, std::string_view name,
                                                  std::optional<SortFacts> facts = std::nullopt);
// A page of a view that is not built: by row id when it needs no building, else in its order within
// UNBUILT_READ_LIMIT positions (or one row); the facts as for materialize.
std::expected<Page, Failure> fetch(engine::Connection& con, std::span<const std::string> cols, const state::View& view,
                                   std::uint64_t offset, std::uint64_t limit,
                                   std::optional<SortFacts> facts = std::nullopt);
// A page of a built view: the given visible columns at positions offset .. offset + limit - 1.
std::expected<Page, Failure> fetch_at(engine::Connection& con, std::string_view name, std::span<const std::string> columns,
                                      std::uint64_t offset, std::uint64_t limit);
// For each visible column, its place among the source columns, when every cell the view shows is its source cell
// or a cell edit: no row shaping, formula, split, transform, fill or mask in force. None otherwise.
std::optional<std::vector<std::size_t>> cell_positions(std::span<const std::string> cols, const state::View& view);
// A page of such a view read from the kept table of the source's cells (engine::Cells), its edits laid over: cell
// for cell what `fetch` reads, at a cost that does not grow with the columns the page does not show.
std::expected<Page, Failure> fetch_cells(engine::Connection& con, std::string_view table,
                                         std::span<const std::string> cols, const state::View& view,
                                         std::uint64_t offset, std::uint64_t limit);
// The number of rows of the view.
std::expected<std::uint64_t, Failure> count(engine::Connection& con, std::span<const std::string> cols,
                                            const state::View& view);
// Every row of the query as its first n columns' texts (NULL as "").
std::expected<std::vector<std::vector<std::string>>, Failure> str_rows(engine::Connection& con, std::string_view sql,
                                                                       std::size_t n);

}  // namespace zarnu::view
