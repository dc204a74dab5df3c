#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/node.hpp"
#include "state/op.hpp"
#include "state/recipe.hpp"
#include "state/view.hpp"

namespace zarnu::state {

// A saved step as a session keeps it: the parent, the operation and the name.
struct SavedStep {
  std::optional<std::uint32_t> parent;
  std::optional<Op> op;
  std::optional<std::string> name;
};

// One tab's history as a tree of steps. Recording adds a child of the current step and makes it current; undo,
// redo and jumps only move `current`, so nothing recorded is lost. Plain data: callers hold the tabs lock.
struct Timeline {
  std::vector<Node> nodes;  // every step ever recorded, in id order; never shrinks
  std::uint32_t current = 0;
  // The source columns the organisation keeps masked for the kind of personal data they hold, each with that
  // kind's word; absent until decided. Every view of the tree carries them.
  std::optional<std::map<std::string, std::string>> kind_locks;

  // The origin step alone, current.
  Timeline();

  // Records the operation as a child of the current step, rewrites a childless current sort in place, or drops
  // an operation that would change nothing. The id of the current step afterwards. A current step past the end
  // is first moved to the origin, a removed one to the nearest step above it that counts: the steps whose view
  // the tab shows. A tree without steps records nothing.
  std::uint32_t apply(Op op);

  // The view of the current step.
  View view() const;
  // The view of these operations under this tree's kind locks.
  View view_of(const std::vector<std::reference_wrapper<const Op>>& ops) const;

  // The operations on the step's path, oldest first; steps without one are skipped. The references hold until the
  // tree next changes.
  std::expected<std::vector<std::reference_wrapper<const Op>>, std::string> chain(std::uint32_t id) const;
  // The steps of the path, the origin first and the given step last.
  std::expected<std::vector<Node>, std::string> chain_nodes(std::uint32_t id) const;
  // The steps the history shows: the origin and every step holding an operation, in id order.
  std::vector<Node> visible() const;

  // Empties a step in place and hangs its children under its parent; false for the origin, a removed step or an
  // id past the end.
  bool remove(std::uint32_t id);
  // Names a step: trimmed, at most 60 characters, cleared when empty or absent; false for an id past the end.
  bool rename(std::uint32_t id, std::optional<std::string_view> name);
  // Records taking off the active filter at `index`; false when there is no such filter.
  bool remove_filter(std::size_t index);
  // Records taking off the sort; false when the view has none.
  bool remove_sort();

  // Version 1, no name, no inputs, and copies of the operations on the current step's path, oldest first.
  Recipe recipe() const;
  // The same for the given step's path.
  std::expected<Recipe, std::string> recipe_up_to(std::uint32_t id) const;

  // The steps a saved session holds, entry i becoming step i, each recorded at 0.
  static std::vector<Node> from_nodes(std::vector<SavedStep> saved);

 private:
  // The operations of a step's path that exists, oldest first.
  std::vector<std::reference_wrapper<const Op>> path_ops(std::uint32_t id) const;
  // The step that stands for `current` when recording: itself when it counts, else what the tab shows for it.
  std::optional<std::uint32_t> standing_step() const;
  bool changes_nothing(const Op& op) const;
};

// The columns an operation reads from its input, in its own order.
std::vector<std::string> reads(const Op& op);

// The view the operations yield, replayed in order onto an empty view.
View view_of(const std::vector<std::reference_wrapper<const Op>>& ops);

}  // namespace zarnu::state
