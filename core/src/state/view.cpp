/*
 * Folds one operation at a time into the View that describes what the steps so far do to the grid;
 * cell data is not read here. Each kind of operation has one branch in replay, which overwrites a
 * setting where the last value counts, appends where order counts, or takes back what earlier
 * steps left. The result depends on what the View already holds, so operations have to be replayed
 * oldest first onto the same View. The two operations that add rows share one helper and one run
 * of ids.
 */
#include "state/view.hpp"

#include <algorithm>
#include <type_traits>

namespace zarnu::state {

namespace {

// Rows added by add_rows or paste take the next ids after the rows added before them. Without a `before` row they
// stay after the file's rows (smaller ids), unless an earlier step moved rows to the end: they then follow those.
void add_rows(View& view, const std::vector<std::vector<std::string>>& rows, const std::optional<RowId>& before) {
  if (rows.empty()) return;  // an empty move would only make the view need building
  std::vector<RowId> ids;
  ids.reserve(rows.size());
  // The ids come from the size of new_rows before the insert below: with two rows already added,
  // three more get ADDED_ROW_BASE + 2, + 3 and + 4. Inserting first would break the rule that
  // position i has id ADDED_ROW_BASE + i.
  for (std::size_t k = 0; k < rows.size(); ++k) ids.push_back(ADDED_ROW_BASE + view.new_rows.size() + k);
  const bool to_end_before =
      std::any_of(view.row_moves.begin(), view.row_moves.end(), [](const Op::MoveRows& m) { return !m.before; });
  if (before || to_end_before) view.row_moves.push_back(Op::MoveRows{std::move(ids), before});
  view.new_rows.insert(view.new_rows.end(), rows.begin(), rows.end());
}

// With a tone and no columns the whole row is painted, under a key of its own, so colours of
// single cells stay stored beside it. With columns and no tone just those cells lose their colour,
// and a whole-row paint remains.
void paint(View& view, const Op::Paint& p) {
  if (p.cols.empty() && !p.tone) {
    // An empty optional sorts before any string, so lower_bound lands on the row's first entry,
    // the whole-row paint if there is one. The loop then clears that and the cell paints after it,
    // up to the next row id.
    for (const RowId rid : p.rids)
      for (auto it = view.paints.lower_bound({rid, std::nullopt}); it != view.paints.end() && it->first.first == rid;)
        it = view.paints.erase(it);
    return;
  }
  std::vector<std::optional<std::string>> targets;
  // One empty target stands for the whole row, so the loop below serves both cases.
  if (p.cols.empty())
    targets.emplace_back();
  else
    targets.assign(p.cols.begin(), p.cols.end());
  for (const RowId rid : p.rids)
    for (const auto& target : targets) {
      if (p.tone)
        view.paints[{rid, target}] = *p.tone;
      else
        view.paints.erase({rid, target});
    }
}

using detail::one_of;

}  // namespace

void replay_highlight(View& view, Mark mark) {
  // The tone and the row play no part in the match, so setting a rule again with another tone
  // replaces it instead of adding a second. The lambda reads mark, which is why it is moved from
  // only afterwards.
  std::erase_if(view.marks,
                [&](const Mark& m) { return m.col == mark.col && m.kind == mark.kind && m.value == mark.value; });
  view.marks.push_back(std::move(mark));
}

void replay_unhighlight(View& view, const std::optional<std::string>& col, const std::optional<std::string>& kind,
                        const std::optional<std::string>& value) {
  if (!col) {
    view.marks.clear();
    view.paints.clear();
  } else if (!kind || !value) {
    std::erase_if(view.marks, [&](const Mark& m) { return m.col == *col; });
  } else {
    std::erase_if(view.marks, [&](const Mark& m) { return m.col == *col && m.kind == *kind && m.value == *value; });
  }
}

void replay(View& view, const Op& op) {
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        // The tests must be `if constexpr`: each operation type has its own fields, and a branch
        // for another type would not compile.
        if constexpr (std::is_same_v<T, Op::Filter>) {
          view.filters.push_back(o);
        } else if constexpr (std::is_same_v<T, Op::Unfilter>) {
          // The index counts the filters active at this step, and later ones close the gap: with
          // A, B and C, removing 1 twice leaves A. An index past the end changes nothing.
          if (o.idx < view.filters.size()) view.filters.erase(view.filters.begin() + static_cast<long>(o.idx));
        } else if constexpr (std::is_same_v<T, Op::Sort>) {
          view.sort = o;
        } else if constexpr (std::is_same_v<T, Op::Unsort>) {
          view.sort.reset();
        } else if constexpr (std::is_same_v<T, Op::Edit>) {
          view.edits[{o.rid, o.col}] = o.value;
        } else if constexpr (std::is_same_v<T, Op::DropColumn>) {
          view.dropped.insert(o.col);
        } else if constexpr (std::is_same_v<T, Op::AddColumn>) {
          // Adding a column under a dropped name shows that name again. An earlier definition is
          // removed first, so a name occurs once in `added`, at the place of its newest
          // definition.
          view.dropped.erase(o.name);
          std::erase_if(view.added, [&](const Computed& c) { return c.name == o.name; });
          view.added.push_back(Computed{o.name, o.expr});
          if (o.to) view.moves.push_back(Op::MoveColumn{o.name, *o.to});
        } else if constexpr (std::is_same_v<T, Op::Fill>) {
          // Edit, Fill and Paste write to the same map, so for one cell the latest step wins
          // whichever of them it was.
          for (const auto& [rid, value] : o.cells) view.edits[{rid, o.col}] = value;
        } else if constexpr (std::is_same_v<T, Op::Mask>) {
          view.masks[o.col] = o.mode;
        } else if constexpr (std::is_same_v<T, Op::Unmask>) {
          view.masks.erase(o.col);
        } else if constexpr (one_of<T, Op::Replace, Op::Standardize, Op::Clean, Op::ToNumber, Op::FixBad,
                                    Op::DateFormat>) {
          // These kinds share one list of whole operations, which preserves their order relative
          // to each other.
          view.transforms.push_back(op.clone());
        } else if constexpr (std::is_same_v<T, Op::Dedupe>) {
          view.dedupes.push_back(o.cols);
        } else if constexpr (one_of<T, Op::DedupeNear, Op::DeleteRows>) {
          view.deleted.insert(o.rids.begin(), o.rids.end());
        } else if constexpr (std::is_same_v<T, Op::Split>) {
          view.splits.push_back(o);
        } else if constexpr (std::is_same_v<T, Op::Paste>) {
          for (const auto& [rid, col, value] : o.cells) view.edits[{rid, col}] = value;
          add_rows(view, o.added, std::nullopt);
        } else if constexpr (std::is_same_v<T, Op::FillDown>) {
          view.fill_downs.push_back(op.clone());
        } else if constexpr (std::is_same_v<T, Op::AddRows>) {
          add_rows(view, o.rows, o.before);
        } else if constexpr (std::is_same_v<T, Op::RenameColumn>) {
          std::erase_if(view.renames, [&](const Op::RenameColumn& r) { return r.col == o.col; });
          view.renames.push_back(o);
        } else if constexpr (std::is_same_v<T, Op::MoveColumn>) {
          view.moves.push_back(o);
        } else if constexpr (std::is_same_v<T, Op::MoveRows>) {
          view.row_moves.push_back(o);
        } else if constexpr (std::is_same_v<T, Op::Highlight>) {
          replay_highlight(view, Mark{o.col, o.kind, o.value, o.tone, o.row});
        } else if constexpr (std::is_same_v<T, Op::Paint>) {
          paint(view, o);
        } else if constexpr (std::is_same_v<T, Op::Unhighlight>) {
          replay_unhighlight(view, o.col, o.kind, o.value);
        } else {
          // The condition depends on T, so it fails only when this branch is instantiated: a new
          // kind of operation without a branch above stops the build.
          static_assert(!sizeof(T), "every kind of operation has a replay");
        }
      },
      op.v);
}

}  // namespace zarnu::state
