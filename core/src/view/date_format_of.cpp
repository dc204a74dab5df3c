/*
 * Replays the view's transforms in their stored order for one column: a date format sets the
 * pattern, and a later rewrite of that column clears it. What remains at the end describes the
 * values as shown.
 */
#include "view/date_format_of.hpp"

#include <type_traits>
#include <variant>

namespace zarnu::view {

std::optional<std::string> date_format_of(std::string_view column, const state::View& view) {
  if (view.masks.contains(std::string(column))) return std::nullopt;
  std::optional<std::string> pattern;
  for (const state::Op& op : view.transforms) {
    std::visit(
        [&](const auto& step) {
          using T = std::decay_t<decltype(step)>;
          if constexpr (std::is_same_v<T, state::Op::DateFormat>) {
            if (step.col == column) pattern = step.to;
          } else if constexpr (std::is_same_v<T, state::Op::Replace>) {
            // A replace without a column rewrites every column, so it clears the pattern here too.
            if (!step.col || *step.col == column) pattern.reset();
          } else if constexpr (state::detail::one_of<T, state::Op::Standardize, state::Op::Clean, state::Op::ToNumber,
                                                     state::Op::FixBad>) {
            if (step.col == column) pattern.reset();
          }
        },
        op.v);
  }
  return pattern;
}

}  // namespace zarnu::view
