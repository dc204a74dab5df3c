#pragma once

// One column's statistics over a relation, as the profiling query reads them. Blank means NULL or the empty
// text; the numbers are over the values that read as numbers and absent when none does.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::engine {

struct Profile {
  std::uint64_t count = 0;        // rows in the relation
  std::uint64_t blanks = 0;       // NULL or empty
  std::uint64_t distinct = 0;     // NULL and the empty text counted together as one value
  std::uint64_t non_numeric = 0;  // non-blank values that do not read as a number
  std::optional<double> min, max, avg, sum;
  std::optional<std::string> min_text, max_text;
  std::optional<double> stddev;
  std::optional<double> p05, p25, p50, p75, p95;
  std::optional<std::uint32_t> len_min, len_max;
  std::optional<double> len_avg;
  bool all_numeric = false;  // some non-blank value, and every one reads as a number
  bool all_dates = false;    // some non-blank value, all read as timestamps, and some does not read as a number
  bool all_whole = false;    // all_numeric, and no number has a fractional part
};

// The column's statistics over the relation (a table name or a parenthesised query with its alias), in one scan.
std::expected<Profile, Failure> profile(Connection& con, std::string_view relation, std::string_view column);

struct Bin {
  double lo = 0, hi = 0;
  std::uint64_t count = 0;
  bool operator==(const Bin&) const = default;
};

// n bins of equal width from lo to hi over the column's numbers, empty ones included; a number equal to hi is in
// the last. No bins, and no query, when n is 0 or lo is not below hi.
std::expected<std::vector<Bin>, Failure> histogram(Connection& con, std::string_view relation,
                                                   std::string_view column, std::uint32_t n, double lo, double hi);

// The float as SQL reads it back exactly, in plain decimal digits (never an exponent); the float must be finite.
std::string plain_decimal(double x);

}  // namespace zarnu::engine
