#pragma once

// What kind of value one column of a relation is meant to hold (its archetype), decided from one counting query
// and from words in the column's name, and what its bad values are: the SQL condition that selects them, the
// reason each gets, and how many there are. One query runs on the connection given; nothing is kept.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "replies/bad_values.hpp"

namespace zarnu::commands {

struct ColAnomalySpec {
  std::string archetype;  // "ip", "email", "uuid", "number", "date", "text", "text_blank" or "generic"
  std::string bad_sql;    // true for the column's bad values
  std::string why_sql;    // a bad value's reason as a sentence
  std::string kind_sql;   // a bad value's reason as an id
  std::vector<replies::AnomalyCategoryOut> categories;  // those above 0, in a fixed order per archetype
  std::uint64_t bad = 0;                                // a value in two categories counts twice
  std::uint64_t filled = 0;                             // neither NULL nor the empty text
};

// The inspection of `column` (its underlying name, unquoted) in `relation` (what follows FROM); with `force` the
// column is taken as a number column whatever it holds. A failed query gives the engine's failure worded for the
// user, its kind kept, so that an interrupted one reads as cancelled.
std::expected<ColAnomalySpec, Failure> inspect_col_anomalies(engine::Connection& con, std::string_view relation,
                                                             std::string_view column, bool force);

}  // namespace zarnu::commands
