#pragma once

// The conversions that turn what the engine read into the grid commands' reply records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "replies/records.hpp"
#include "index/line_index.hpp"
#include "state/view.hpp"
#include "view/paging.hpp"
#include "view/search.hpp"
#include "view/value_counts.hpp"

namespace zarnu::replies {

// A page as read, each (row id, cells) pair a row with its cells unchanged.
RowsOut rows_out(view::Page page);

// A page read from the line index while the file loads: for every row only the cells of the columns the view has
// not dropped, in the index's header order, with the view's cell edits on those columns applied and every cell
// of a `starred` column shown as one "*" per character. The index's row number is the row's id.
RowsOut index_rows_out(std::span<const std::string> index_headers, std::vector<index::IndexedRow> rows,
                       const state::View& view, const std::set<std::string>& starred);

// column_values: 1000 when not asked, else the asked number kept within 1..10,000.
inline constexpr std::size_t VALUES_DEFAULT = 1000;
inline constexpr std::size_t VALUES_MAX = 10'000;
std::size_t values_limit(std::optional<std::size_t> asked);
// The groups read with one more asked for than the limit: the first `limit` of them, and whether more came.
ColumnValuesOut column_values_out(std::vector<GroupOut> groups, std::size_t limit);
ColumnValuesOut column_values_out(std::vector<view::GroupRow> groups, std::size_t limit);

// One cell the search found: its position in the view, its column among the searched ones, its text and how
// well it matched (1 for the search text itself, less for a resemblance).
using Found = view::SearchHit;
// A search asks for one hit more than it keeps, to know that it kept fewer than it found.
inline constexpr std::size_t HITS_KEPT = 200;
inline constexpr std::size_t HITS_ASKED = HITS_KEPT + 1;
// Characters of a cell's text a hit carries.
inline constexpr std::size_t HIT_TEXT_CHARS = 200;
// One tab's hits: exact ones first, each kind in the order found, at most HITS_KEPT; capped when more came.
SearchFile search_file_out(std::uint64_t tab, std::string file, std::span<const std::string> columns,
                           std::vector<Found> found);

// One reopened tab of a session or the workspace.
LoadOut load_out(std::string file, const std::vector<std::tuple<std::string, std::uint32_t>>& widths,
                 std::optional<std::string> warning);

}  // namespace zarnu::replies
