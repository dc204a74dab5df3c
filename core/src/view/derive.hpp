#pragma once

// A step's view made from its parent's built view instead of from the row store, for a step that changes cells
// only and touches no column the rows' choice or order reads: the rows and their positions stay, so nothing is
// filtered or sorted again.
//
// A derived view N is an overlay over another build's N_idx: a few changed cells of plain text written into the
// view N itself, so the edit is one statement; or the table N_chg of changed rows (__rid and every visible cell),
// from which the view N takes a changed row's cells. When many rows changed it is a table N_idx of its own as a
// full build makes. Overlays are one deep: an overlay's child reads the same base.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/op.hpp"
#include "state/view.hpp"
#include "view/paging.hpp"

namespace zarnu::view {

// An overlay holds at most this many changed rows; a step past it writes a table of its own.
inline constexpr std::uint64_t OVERLAY_ROWS_MAX = 50'000;

// How the view after a step is made when the view before it is built.
enum class Reuse {
  same,   // the step leaves the view's rows and cells as they are (colours, a rename)
  cells,  // from the built view with the step's cells replaced
  build,  // from the row store
};

// Decided from the step's record and the view before it.
Reuse reuse_of(std::span<const std::string> cols, const state::View& before, const state::Op& step);

// A built view as its readers and its dropper see it.
struct Built {
  std::string name;                 // read by __pos
  std::optional<std::string> base;  // the build whose N_idx this overlay reads; none: its own N_idx
  std::uint64_t rows = 0;
  std::uint64_t changed = 0;        // an overlay's changed rows, at most
  // An overlay written into its view (no N_chg), and its changed cells' texts by column and row id.
  bool in_view = false;
  std::map<std::string, std::map<state::RowId, std::string>, std::less<>> cells = {};
  // Source columns the store is known to hold as text, carried on to the overlays made from it: asked once.
  std::set<std::string, std::less<>> text = {};
  bool operator==(const Built&) const = default;
};

// Makes the view after `step` under `name` from `parent`, the built view of `before`. Only for a step reuse_of
// calls `cells`.
std::expected<Built, Failure> derive(engine::Connection& con, std::span<const std::string> cols,
                                     const state::View& before, const Built& parent, const state::Op& step,
                                     std::string_view name);

// The same view as derive makes when it is an overlay written into its view, one statement; none when the step
// needs more (derive then makes it).
std::expected<std::optional<Built>, Failure> derive_inline(engine::Connection& con, std::span<const std::string> cols,
                                                           const state::View& before, const Built& parent,
                                                           const state::Op& step, std::string_view name);

// A page of the view `from` was made from, read over `columns`, as `made` shows it: an overlay written into its
// view has its cells put in place; none when the page cannot be known without reading `made`.
std::optional<Page> patched(const Page& page, std::span<const std::string> columns, const Built& made);

}  // namespace zarnu::view
