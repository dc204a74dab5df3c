/*
 * Reshapes rows, value groups, search hits and column widths into reply records. Rows, groups and
 * hits arrive by value, so their strings can be moved into the reply. Where a list is capped, its
 * full size is compared with the cap before the cut, since afterwards the size no longer tells
 * whether more came.
 */
#include "replies/replies.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/utf8.hpp"

namespace zarnu::replies {

namespace {

// The first n characters of UTF-8 text, never cutting one in two.
std::string first_chars(std::string text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only first bytes count. For "aéb" and n
    // = 2 the cut falls at byte 3, before "b", and leaves "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) {
      text.resize(i);
      break;
    }
    ++seen;
  }
  return text;
}

}  // namespace

RowsOut rows_out(view::Page page) {
  RowsOut out;
  out.rows.reserve(page.size());
  for (auto& row : page) out.rows.push_back(RowOut{row.rid, std::move(row.cells)});
  return out;
}

RowsOut index_rows_out(std::span<const std::string> index_headers, std::vector<index::IndexedRow> rows,
                       const state::View& view, const std::set<std::string>& starred) {
  // Positions rather than names, worked out once for the page, because the same position finds
  // both the header and the cell in each row.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < index_headers.size(); ++i)
    if (!view.dropped.contains(index_headers[i])) kept.push_back(i);
  RowsOut out;
  out.rows.reserve(rows.size());
  for (auto& [number, cells] : rows) {
    RowOut row{number, {}};
    row.cells.reserve(kept.size());
    for (std::size_t i : kept) {
      auto edit = view.edits.find({number, index_headers[i]});
      // An edit wins over the cell as read, and a row with fewer cells than headers is filled up
      // with empty ones. Moving the cell out is fine because each position occurs once in `kept`.
      std::string cell = edit != view.edits.end() ? edit->second
                         : i < cells.size()       ? std::move(cells[i])
                                                  : std::string();
      // An edit to a masked column is masked too.
      if (starred.contains(index_headers[i])) cell.assign(text::length(cell), '*');
      row.cells.push_back(std::move(cell));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::size_t values_limit(std::optional<std::size_t> asked) {
  // Asking for 0 gives 1, and asking for 50,000 gives 10,000.
  return std::clamp<std::size_t>(asked.value_or(VALUES_DEFAULT), 1, VALUES_MAX);
}

ColumnValuesOut column_values_out(std::vector<GroupOut> groups, std::size_t limit) {
  ColumnValuesOut out;
  // With a limit of 1000, 1001 groups are truncated and exactly 1000 are not.
  out.truncated = groups.size() > limit;
  if (out.truncated) groups.resize(limit);
  out.values = std::move(groups);
  return out;
}

ColumnValuesOut column_values_out(std::vector<view::GroupRow> groups, std::size_t limit) {
  std::vector<GroupOut> out;
  out.reserve(groups.size());
  for (auto& g : groups) out.push_back(GroupOut{std::move(g.key), g.count, g.value});
  return column_values_out(std::move(out), limit);
}

SearchFile search_file_out(std::uint64_t tab, std::string file, std::span<const std::string> columns,
                           std::vector<Found> found) {
  SearchFile out{tab, std::move(file), {}, found.size() > HITS_KEPT};
  // This has to come before the cut, so that an exact hit found late pushes out a resemblance
  // found early. The stable form keeps the found order within each kind.
  std::stable_partition(found.begin(), found.end(), [](const Found& f) { return f.score >= 1.0; });
  if (found.size() > HITS_KEPT) found.resize(HITS_KEPT);
  out.hits.reserve(found.size());
  for (auto& f : found)
    out.hits.push_back(SearchHit{f.col, f.col < columns.size() ? columns[f.col] : std::string(), f.pos,
                                 first_chars(std::move(f.text), HIT_TEXT_CHARS), f.score >= 1.0});
  return out;
}

LoadOut load_out(std::string file, const std::vector<std::tuple<std::string, std::uint32_t>>& widths,
                 std::optional<std::string> warning) {
  LoadOut out{std::move(file), {}, std::move(warning)};
  out.widths.reserve(widths.size());
  for (const auto& [name, width] : widths) out.widths.emplace_back(name, width);
  return out;
}

}  // namespace zarnu::replies
