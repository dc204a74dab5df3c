/*
 * Turns a path of the tree into a recipe and works out which input columns a recipe needs. The
 * second part pairs what each operation reads with the names that earlier ones made.
 */
#include <algorithm>
#include <set>
#include <type_traits>

#include "state/recipe.hpp"
#include "state/timeline.hpp"

namespace zarnu::state {

namespace {

using detail::one_of;

Recipe recipe_of(const std::vector<std::reference_wrapper<const Op>>& ops) {
  Recipe r;
  // Cloned because the references hold only until the tree next changes, while a recipe stands
  // alone.
  for (const Op& op : ops) r.ops.push_back(op.clone());
  return r;
}

// Names an operation makes for the operations after it.
std::vector<std::string> makes(const Op& op) {
  if (const auto* a = op.get_if<Op::AddColumn>()) return {a->name};
  if (const auto* s = op.get_if<Op::Split>()) return s->into;
  if (const auto* r = op.get_if<Op::RenameColumn>()) return {r->to};
  return {};
}

// Kinds whose single col member is what they read. A kind that is neither here nor in a branch of
// reads counts as reading nothing.
template <class T>
constexpr bool reads_its_column = one_of<T, Op::Filter, Op::Sort, Op::Edit, Op::DropColumn, Op::Fill, Op::Mask,
                                         Op::Standardize, Op::Clean, Op::ToNumber, Op::FixBad, Op::Split, Op::FillDown,
                                         Op::DateFormat, Op::RenameColumn, Op::MoveColumn, Op::Highlight>;

}  // namespace

std::vector<std::string> reads(const Op& op) {
  return std::visit(
      [](const auto& o) -> std::vector<std::string> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, Op::Replace>) {
          if (o.col) return {*o.col};
          return {};
        } else if constexpr (one_of<T, Op::Dedupe, Op::DedupeNear>) {
          return o.cols;
        } else if constexpr (std::is_same_v<T, Op::Paste>) {
          std::vector<std::string> cols;
          // One entry per cell, so a column may repeat; fields drops the repeats.
          for (const auto& cell : o.cells) cols.push_back(std::get<1>(cell));
          return cols;
        } else if constexpr (reads_its_column<T>) {
          return {o.col};
        } else {
          return {};
        }
      },
      op.v);
}

std::vector<std::string> Recipe::fields() const {
  std::vector<std::string> result;
  std::set<std::string, std::less<>> made;
  for (const Op& op : ops) {
    for (auto& col : reads(op))
      if (!made.contains(col) && std::find(result.begin(), result.end(), col) == result.end())
        result.push_back(std::move(col));
    // Added after the operation's own reads, so a rename still reports its source: sort x, rename
    // x to y, filter y gives x alone. A made name stays made for all later operations.
    for (auto& name : makes(op)) made.insert(std::move(name));
  }
  return result;
}

Recipe Timeline::recipe() const {
  return recipe_of(path_ops(current));
}

std::expected<Recipe, std::string> Timeline::recipe_up_to(std::uint32_t id) const {
  // Goes through chain rather than path_ops, so an id past the end is an error instead of an empty
  // recipe.
  auto ops = chain(id);
  if (!ops) return std::unexpected(std::move(ops.error()));
  return recipe_of(*ops);
}

}  // namespace zarnu::state
