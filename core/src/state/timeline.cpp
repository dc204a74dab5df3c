/*
 * Keeps the step tree and derives from it what a tab shows. A step's id is its index in nodes, and
 * a view is not stored but replayed from the operations on the path from the origin. Recording
 * goes through apply, which settles the step to build on, drops an operation that would change
 * nothing, then rewrites a sort or appends a child. Removing empties a step in place, so the other
 * ids hold. Walks up the tree rely on parents having smaller ids and stop where that is broken.
 */
#include "state/timeline.hpp"

#include <algorithm>
#include <type_traits>

#include <unicode/utf8.h>

#include "dates/pattern.hpp"
#include "dates/reading.hpp"
#include "state/label.hpp"
#include "text/space.hpp"

namespace zarnu::state {

namespace {

constexpr std::string_view NO_STEP = "That step is no longer in the timeline.";
constexpr std::size_t NAME_CHARS = 60;

Node origin(std::uint64_t at) {
  Node n;
  n.label = "Opened the file";
  n.kind = "origin";
  n.at = at;
  return n;
}

// The first `limit` characters (Unicode scalar values, not bytes).
std::string_view first_chars(std::string_view text, std::size_t limit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // U8_NEXT moves i past a whole character, so the cut does not fall inside one: a limit of 2 on
  // "aéb" stops at byte 3. Ill-formed bytes also move i forward, so the loop ends.
  for (std::size_t count = 0; count < limit && i < length; ++count) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

void label(Node& node, const Op& op) {
  node.label = label_for(op);
  node.kind = std::string(kind_of(op));
  node.target = target_of(op);
}

bool is_rule_kind(std::string_view kind) {
  return kind == "eq" || kind == "has" || kind == "gt" || kind == "lt";
}

}  // namespace

View view_of(const std::vector<std::reference_wrapper<const Op>>& ops) {
  View view;
  for (const Op& op : ops) replay(view, op);
  return view;
}

Timeline::Timeline() {
  nodes.push_back(origin(now_secs()));
}

std::vector<std::reference_wrapper<const Op>> Timeline::path_ops(std::uint32_t id) const {
  std::vector<std::reference_wrapper<const Op>> ops;
  if (id >= nodes.size()) return ops;  // a current step restored from a damaged session shows the file as opened
  for (const Node* n = &nodes[id];;) {
    if (n->op) ops.emplace_back(*n->op);
    // Parents always have smaller ids; anything else ends the walk rather than looping.
    if (!n->parent || *n->parent >= n->id || *n->parent >= nodes.size()) break;
    n = &nodes[*n->parent];
  }
  // The walk collects from the step up to the origin, while replay needs the oldest first.
  std::reverse(ops.begin(), ops.end());
  return ops;
}

View Timeline::view() const {
  return view_of(path_ops(current));
}

View Timeline::view_of(const std::vector<std::reference_wrapper<const Op>>& ops) const {
  View view = state::view_of(ops);
  // Locks are added after the replay, so they hold whatever the operations did; while undecided,
  // nothing is added.
  if (kind_locks)
    for (const auto& [column, kind] : *kind_locks) view.kind_locked.insert(column);
  return view;
}

std::expected<std::vector<std::reference_wrapper<const Op>>, std::string> Timeline::chain(std::uint32_t id) const {
  if (id >= nodes.size()) return std::unexpected(std::string(NO_STEP));
  return path_ops(id);
}

std::expected<std::vector<Node>, std::string> Timeline::chain_nodes(std::uint32_t id) const {
  if (id >= nodes.size()) return std::unexpected(std::string(NO_STEP));
  std::vector<Node> path;
  // The same walk as in path_ops, but it keeps steps without an operation and copies them, so the
  // result outlives later changes to the tree.
  for (const Node* n = &nodes[id];;) {
    path.push_back(*n);
    if (!n->parent || *n->parent >= n->id || *n->parent >= nodes.size()) break;
    n = &nodes[*n->parent];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<Node> Timeline::visible() const {
  std::vector<Node> shown;
  for (const Node& n : nodes)
    if (!n.parent || n.op) shown.push_back(n);
  return shown;
}

// Compares the operation with the current view, or finds it empty in itself; apply then records
// nothing. Kinds without a branch here, such as a sort, count as a change.
bool Timeline::changes_nothing(const Op& op) const {
  return std::visit(
      [&](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, Op::Filter>) {
          const View v = view();
          return std::find(v.filters.begin(), v.filters.end(), o) != v.filters.end();
        } else if constexpr (std::is_same_v<T, Op::DropColumn>) {
          return view().dropped.contains(o.col);
        } else if constexpr (std::is_same_v<T, Op::Edit>) {
          const View v = view();
          // Compared with earlier edits only: the first edit of a cell is recorded even if it
          // repeats the value in the file.
          const auto it = v.edits.find({o.rid, o.col});
          return it != v.edits.end() && it->second == o.value;
        } else if constexpr (std::is_same_v<T, Op::Mask>) {
          const View v = view();
          const auto it = v.masks.find(o.col);
          return it != v.masks.end() && it->second == o.mode;
        } else if constexpr (std::is_same_v<T, Op::Unmask>) {
          return !view().masks.contains(o.col);
        } else if constexpr (std::is_same_v<T, Op::Highlight>) {
          if (text::trim_space(o.value).empty() || !is_rule_kind(o.kind)) return true;
          const View v = view();
          return std::find(v.marks.begin(), v.marks.end(), Mark{o.col, o.kind, o.value, o.tone, o.row}) !=
                 v.marks.end();
        } else if constexpr (std::is_same_v<T, Op::Paint>) {
          if (o.rids.empty()) return true;
          // Paint with a tone is recorded even over the same tone; only clearing is checked for
          // having something to clear.
          if (o.tone) return false;
          const auto paints = view().paints;  // the only part needed
          for (const RowId rid : o.rids) {
            if (o.cols.empty()) {
              // No column orders before any column, so this lands on the row's first entry if it
              // has one. With paint only at row 4, a search for row 3 also lands there, hence the
              // comparison of the row.
              const auto it = paints.lower_bound({rid, std::nullopt});
              if (it != paints.end() && it->first.first == rid) return false;
            } else {
              for (const auto& col : o.cols)
                if (paints.contains({rid, col})) return false;
            }
          }
          return true;
        } else if constexpr (std::is_same_v<T, Op::Unhighlight>) {
          const View v = view();
          // Without a column everything is cleared, paint included; with one, only the marks on
          // that column are looked at.
          if (!o.col) return v.marks.empty() && v.paints.empty();
          return std::none_of(v.marks.begin(), v.marks.end(), [&](const Mark& m) {
            if (m.col != *o.col) return false;
            // Kind and value narrow the match only when both are given; otherwise any mark on the
            // column is enough.
            return !o.kind || !o.value || (m.kind == *o.kind && m.value == *o.value);
          });
        } else if constexpr (detail::one_of<T, Op::DedupeNear, Op::DeleteRows>) {
          return o.rids.empty();
        } else if constexpr (std::is_same_v<T, Op::Split>) {
          return o.into.empty() || o.sep.empty();
        } else if constexpr (std::is_same_v<T, Op::Fill>) {
          return o.cells.empty();
        } else if constexpr (std::is_same_v<T, Op::Paste>) {
          return o.cells.empty() && o.added.empty();
        } else if constexpr (std::is_same_v<T, Op::Replace>) {
          return o.find.empty() && !o.whole;
        } else if constexpr (std::is_same_v<T, Op::Standardize>) {
          // True for an empty map as well, and for one that maps each value to itself.
          return std::all_of(o.map.begin(), o.map.end(),
                             [](const auto& pair) { return std::get<0>(pair) == std::get<1>(pair); });
        } else if constexpr (std::is_same_v<T, Op::DateFormat>) {
          return dates::valid_pattern(o.to).has_value() || !dates::reading_ok(o.reading);
        } else {
          return false;
        }
      },
      op.v);
}

std::optional<std::uint32_t> Timeline::standing_step() const {
  if (nodes.empty()) return std::nullopt;
  if (current >= nodes.size()) return 0;
  // A removed step shows its parent's view; parents always have smaller ids, so the walk ends.
  std::uint32_t id = current;
  while (nodes[id].parent && !nodes[id].op) {
    // A parent below id is also within nodes, so this one check guards both the next index and the
    // end of the loop.
    if (*nodes[id].parent >= id) return 0;
    id = *nodes[id].parent;
  }
  return id;
}

std::uint32_t Timeline::apply(Op op) {
  // A current step that names no step that counts (a damaged session, a bad jump) is moved first to the step
  // whose view the tab shows, so the new step hangs under a step that exists.
  const auto standing = standing_step();
  if (!standing) return current;
  current = *standing;
  // Must follow the move of current, because the check replays the view of the current step. Even
  // a dropped operation can therefore leave current moved.
  if (changes_nothing(op)) return current;

  // This reference must not be used after the push_back below, which may reallocate nodes.
  Node& here = nodes[current];
  // A sort with children is left alone, since rewriting it would change the view of every step
  // below it.
  if (op.get_if<Op::Sort>() && here.op && here.op->get_if<Op::Sort>() &&
      std::none_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.parent == current; })) {
    // Clicking a header again and again leaves one sort step; its id, kind, name and time stay.
    here.label = label_for(op);
    here.target = target_of(op);
    // Moved last, because the label and the target are read from op.
    here.op = std::move(op);
    return current;
  }

  Node step;
  step.id = static_cast<std::uint32_t>(nodes.size());
  step.parent = current;
  label(step, op);
  step.op = std::move(op);
  step.at = now_secs();
  nodes.push_back(std::move(step));
  current = nodes.back().id;
  return current;
}

bool Timeline::remove(std::uint32_t id) {
  if (id >= nodes.size() || !nodes[id].parent || !nodes[id].op) return false;
  const auto parent = nodes[id].parent;
  // Children move up to a still smaller id, so the order of ids holds: in the chain 1, 2, 3,
  // removing 2 gives step 3 the parent 1.
  for (Node& n : nodes)
    if (n.parent == id) n.parent = parent;
  // The slot keeps its id and parent; erasing it would shift every later id.
  Node& gone = nodes[id];
  gone.op.reset();
  gone.name.reset();
  gone.label.clear();
  gone.kind.clear();
  gone.target.clear();
  if (current == id) current = *parent;
  return true;
}

bool Timeline::rename(std::uint32_t id, std::optional<std::string_view> name) {
  if (id >= nodes.size()) return false;
  // Trimmed before counting, so outer spaces do not use up the limit; the cut itself may leave a
  // space at the end.
  std::string_view kept = name ? first_chars(text::trim_space(*name), NAME_CHARS) : std::string_view{};
  if (kept.empty())
    nodes[id].name.reset();
  else
    nodes[id].name = std::string(kept);
  return true;
}

bool Timeline::remove_filter(std::size_t index) {
  if (index >= view().filters.size()) return false;
  // The filter's own step stays in the tree; taking it off is a new step, so going back restores
  // the filter.
  apply(Op::Unfilter{index});
  return true;
}

bool Timeline::remove_sort() {
  if (!view().sort) return false;
  apply(Op::Unsort{});
  return true;
}

std::vector<Node> Timeline::from_nodes(std::vector<SavedStep> saved) {
  std::vector<Node> rebuilt;
  rebuilt.reserve(saved.size());
  for (auto& s : saved) {
    // Labels are not saved but made anew from the operation. An entry with neither operation nor
    // parent becomes the origin; one with only a parent is a removed step and stays blank.
    Node n;
    if (s.op)
      label(n, *s.op);
    else if (!s.parent)
      n = origin(0);
    n.id = static_cast<std::uint32_t>(rebuilt.size());
    // Taken over unchecked; the walks up the tree deal with a parent that is out of order.
    n.parent = s.parent;
    n.name = std::move(s.name);
    n.op = std::move(s.op);
    n.at = 0;
    rebuilt.push_back(std::move(n));
  }
  return rebuilt;
}

}  // namespace zarnu::state
