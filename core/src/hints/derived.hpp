#pragma once

// New columns told in words: a part of a date, an e-mail domain, the first or last word of a
// text, its length, a yes/no flag over a threshold, a percentage of a column or one arithmetic
// step between two operands. Both readers are pure and never fail; wording they do not know is
// none. They write SQL text only, with every column quoted as an identifier and no word of the
// request in it but numbers; the SQL guard checks the expression when the step is applied.

#include <optional>
#include <string>
#include <string_view>

#include "nl/schema.hpp"

namespace zarnu::hints {

struct Derived {
  std::string name;
  std::string expr;
  bool operator==(const Derived&) const = default;
};

// A whole request such as "add a column with the year of order date".
std::optional<Derived> derived_column(std::string_view request, const nl::Schema& schema);

// The words that describe a new column's value, such as "price times quantity" or "15% of price".
std::optional<std::string> words_to_expr(std::string_view words, const nl::Schema& schema);

}  // namespace zarnu::hints
