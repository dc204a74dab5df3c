#pragma once

// The current view of a tab as the grid reads it: built once, on a thread of its own, when it removes, adds or
// reorders rows, so that any page can be read by position; read straight from the row store otherwise.
//
// A tab keeps one build state (`Tab::mat`), shared with its view threads, and the built views of its recent
// steps. A build publishes only while the state still waits for its key; every other build's objects are dropped
// by the thread that made them stale, and a build the user has left is stopped.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/cancels.hpp"
#include "commands/state.hpp"

namespace zarnu::commands {

inline constexpr const char* STILL_PREPARING = "Still preparing the view. Try again in a moment.";

// The view's state for the grid: "ready", "building" or "failed: {message}", and the row count of a built view
// ready for the current key.
struct ViewState {
  std::string text;
  std::optional<std::uint64_t> rows;
  std::optional<Failure> failed;  // what the build of the current key failed with
};

// With the tabs mutex held: the state of the current view, starting its build when it needs one and none is
// ready, kept, running or failed for its key, from the parent step's kept view when the step allows. A failed or
// cancelled build is not tried again for the same key.
std::expected<ViewState, Failure> kick_view(Tab& tab, Cancels& cancels);

// A relation over the current view: its text, the column that gives the view's order, and the visible columns'
// underlying names.
struct Relation {
  std::string sql;
  std::string order;
  std::vector<std::string> columns;
};

// The current view: its built table ordered by "__pos" when it needs building (STILL_PREPARING until that is
// ready for the current key), else its rows straight from the row store ordered by "__rid".
std::expected<Relation, Failure> view_relation(const Tab& tab);

// The current view with the value picks on the named columns taken off: the current view itself when none was
// taken off, else the rows of the copy, never built.
std::expected<std::pair<std::string, std::vector<std::string>>, Failure> relation_for_columns(
    const Tab& tab, std::span<const std::string> columns);

// Only filters and a sort shape the rows: the first rows can be read in order without the build.
bool readable_unbuilt(const state::View& view);
// Under which key a tab keeps the row count of the view. Every view that needs no build shows the loaded rows one
// for one (its pages are read by row id), so those views share one count: a mask or a rename asks for none.
std::string count_key(const state::View& view);

// With the build state's mutex held: the ready view's rows at start .. start + count - 1 when a page kept for
// it holds them all.
std::optional<view::Page> kept_page(ViewBuild& mat, std::uint64_t start, std::uint64_t count);

// Keeps a page read from the built view `table` at `start`, while that view is kept.
void keep_page(Locked<ViewBuild>& mat, std::string_view table, std::uint64_t start, const view::Page& page);

// Drops every object named "__view_..." in a working copy kept from an earlier run, each by its own kind, then
// checkpoints when there was any. Errors are ignored: a leftover that cannot go is tried again next time.
void drop_stale_views(engine::Connection& con);

// Drops a built view's objects (the view, its index and ordered rows or changed rows, and the row view of earlier
// builds); errors ignored. An overlay's base stays.
void drop_built(engine::Connection& con, std::string_view table);

// The sentence for a failed read of the built view `table`: STILL_PREPARING when the tab's build state no longer
// holds that table ready (a newer build has dropped it or is about to), "cancelled" for a stopped read, else the
// failure worded for the user.
Failure view_read_failure(const Failure& failure, Locked<ViewBuild>& mat, std::string_view table);

}  // namespace zarnu::commands
