#pragma once

// A step's view made from its parent's built view instead of from the row store, for a step that changes cells
// only and touches no column the rows' choice or order reads: the rows and their positions stay, so nothing is
// filtered or sorted again.
//
// A derived view N is either an overlay (the table N_chg of changed rows, __rid and every visible cell, read over
// another build's N_idx; the view N takes a changed row's cells from N_chg) or, when many rows changed, a table
// N_idx of its own as a full build makes. Overlays are one deep: an overlay's child reads the same base.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "state/op.hpp"
#include "state/view.hpp"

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
  bool operator==(const Built&) const = default;
};

// Makes the view after `step` under `name` from `parent`, the built view of `before`. Only for a step reuse_of
// calls `cells`.
std::expected<Built, Failure> derive(engine::Connection& con, std::span<const std::string> cols,
                                     const state::View& before, const Built& parent, const state::Op& step,
                                     std::string_view name);

}  // namespace zarnu::view
