#pragma once

// One request read into its hints: the value-like fields first (comparison, aggregate, direction,
// chart kind, mask style, columns, value, new column, clean method, date format, replacement),
// then the action key by an ordered list of phrase tests, then the fields that depend on the
// action. Pure and never fails: a field the wording does not fill stays empty.

#include <optional>
#include <string>
#include <string_view>

#include "hints/hints.hpp"
#include "nl/schema.hpp"

namespace zarnu::hints {

Hints extract(std::string_view request, const nl::Schema& schema);

struct Replacement {
  std::string find;  // never empty
  std::string with;  // may be empty
  bool operator==(const Replacement&) const = default;
};

// The phrase of the comparison table that the comparison was read from ("at least" for a "gt"), or none.
std::optional<std::string_view> comparison_phrase(std::string_view lower);

// "replace N/A with 0", "change every St. to Street in address".
std::optional<Replacement> parse_replace(std::string_view text, std::string_view lower);

}  // namespace zarnu::hints
