#pragma once

// The three judgements of the SQL guard: a whole read-only query, a spreadsheet formula, and an
// operation about to be recorded. The guard never runs the text; every refusal is one sentence,
// shown to the user as it stands.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "policy/policy.hpp"
#include "state/op.hpp"

namespace zarnu::query_guard {

// The cleaned query (trailing semicolons gone; the two-word DESCRIBE or SUMMARIZE of view in its
// one spelling) that the caller then runs, or the refusal.
std::expected<std::string, std::string> query(std::string_view text);

// Opens the guard's parser now, if it is not open, so that the first query judged later does not wait for it.
void warm();

// Nothing when the formula of a computed column is allowed, else the refusal.
std::optional<std::string> expression(std::string_view formula);

// Nothing when the operation may be recorded, else the refusal. Mask policies are tested on the
// column as named, so callers pass the operation with display names already rebound.
std::optional<std::string> operation(const state::Op& op);
std::optional<std::string> operation(const state::Op& op, const std::optional<policy::Policy>& policy);

// The verdicts on trees already parsed: a query's tree, and the tree of a formula wrapped as
// "SELECT ({})" whose lookups are judged by owned (files::owned when empty) and, for the alias of a snapshot,
// registered (the working folder's registry when empty).
std::optional<std::string> query_tree(const nlohmann::json& tree);
std::optional<std::string> formula_tree(const nlohmann::json& tree,
                                        std::function<bool(const std::filesystem::path&)> owned = {},
                                        std::function<bool(const std::filesystem::path&)> registered = {});

}  // namespace zarnu::query_guard
