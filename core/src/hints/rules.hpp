#pragma once

// Data rules ("price can't be negative", "email must contain @") read into the test a row that
// breaks them meets, and pivot requests read into rows, columns and measure. Pure; nothing found
// is none, or a record left as it was.

#include <optional>
#include <string>
#include <string_view>

#include "hints/hints.hpp"
#include "nl/schema.hpp"

namespace zarnu::hints {

struct Rule {
  std::string_view test;  // "lt", "gt", "contains" or "not_contains": what a breaking cell is
  std::string value;
  bool operator==(const Rule&) const = default;
};

std::optional<Rule> rule_of(std::string_view request);

// Sets col (rows), second (columns) and measure from the mentioned columns' order; agg only when
// the record has none.
void parse_pivot(std::string_view request, std::string_view lower, const nl::Schema& schema, Hints& hints);

}  // namespace zarnu::hints
