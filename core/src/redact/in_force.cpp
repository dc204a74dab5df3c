/*
 * Collects the column names the policy locks, then lays the policy's mode over a view's own masks.
 * The locked set is built separately and handed in.
 */
#include "redact/in_force.hpp"

#include "policy/policy.hpp"

namespace zarnu::redact {

std::set<std::string> locked_by_policy(std::span<const std::string> source_columns) {
  std::set<std::string> locked;
  for (const std::string& column : source_columns) {
    if (policy::locks_column(column)) locked.insert(column);
  }
  return locked;
}

std::map<std::string, std::string> masks_in_force(const state::View& view, const std::set<std::string>& locked) {
  std::map<std::string, std::string> masks = view.masks;
  if (locked.empty() && view.kind_locked.empty()) return masks;
  const std::string mode = policy::mode();
  // Assignment, not insertion: a locked column's existing mask is replaced, and a missing one
  // added.
  for (const std::string& column : locked) masks[column] = mode;
  for (const std::string& column : view.kind_locked) masks[column] = mode;
  return masks;
}

}  // namespace zarnu::redact
