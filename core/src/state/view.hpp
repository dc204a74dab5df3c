#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "state/mark.hpp"
#include "state/op.hpp"

namespace zarnu::state {

namespace detail {
template <class T, class... Kinds>
inline constexpr bool one_of = (std::is_same_v<T, Kinds> || ...);
}  // namespace detail

// The i-th row a view adds (add_rows and paste, in step order, from 0) has the row id ADDED_ROW_BASE + i: far
// above the id of any row read from a file.
inline constexpr RowId ADDED_ROW_BASE = RowId{1} << 50;

// A computed column: its name and its SQL expression.
struct Computed {
  std::string name, expr;
  bool operator==(const Computed&) const = default;
};

// What the operations of one step path do to the grid, replayed oldest first. Every text is the operation's own,
// untouched. Ordered containers keep consumers and keys deterministic.
struct View {
  std::vector<Op::Filter> filters;                             // active filters, in step order
  std::optional<Op::Sort> sort;                                // the active sort
  std::map<std::pair<RowId, std::string>, std::string> edits;  // (row id, column) -> value; the newest wins
  std::set<std::string> dropped;                               // hidden columns
  std::vector<Computed> added;                                 // in the order of their last definition
  std::map<std::string, std::string> masks;                    // column -> mask mode
  std::vector<Op> transforms;                     // replace, standardize, clean, to_number, fix_bad, date_format
  std::vector<std::vector<std::string>> dedupes;  // each dedupe's columns; empty means every visible column
  std::set<RowId> deleted;                        // rows taken out by delete_rows and dedupe_near
  std::vector<Op::Split> splits;
  std::vector<Op> fill_downs;                      // copies of the fill_down operations
  std::vector<std::vector<std::string>> new_rows;  // added rows; position i has id ADDED_ROW_BASE + i
  std::vector<Op::RenameColumn> renames;           // at most one per column, the newest last
  std::vector<Op::MoveColumn> moves;               // column moves, in step order
  std::vector<Op::MoveRows> row_moves;             // rows placed before a row, or at the end when none
  std::vector<Mark> marks;                         // colour rules, in the order of their last definition
  std::map<std::pair<RowId, std::optional<std::string>>, std::string> paints;  // no column: the whole row
  // Source columns held masked for the kind of personal data found in them, whatever the steps say; set by the
  // step tree, not by any operation.
  std::set<std::string> kind_locked;

  // A deep copy: it shares nothing with this view.
  View clone() const { return *this; }
  bool operator==(const View&) const = default;
};

// Replays one operation onto the view.
void replay(View& view, const Op& op);

// A colour rule set again: rules with the same column, kind and value (compared byte for byte) give way to it,
// and it goes to the end.
void replay_highlight(View& view, Mark mark);

// Colour taken off: without a column every rule and every painted colour; with a column but no kind or no value
// every rule on that column; with all three the rules equal in all three. Paints stay when a column is given.
void replay_unhighlight(View& view, const std::optional<std::string>& col, const std::optional<std::string>& kind,
                        const std::optional<std::string>& value);

}  // namespace zarnu::state
