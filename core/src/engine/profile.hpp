#pragma once

// One column's statistics over a relation, as the profiling query reads them. Blank means NULL or the empty
// text; the numbers are over the values that read as numbers and absent when none does.

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace zarnu::engine
