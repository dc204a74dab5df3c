#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zarnu::engine {

// How a trimmed text reads as a number when a fill counts up from it. A leading zero (007) marks an
// identifier; signs other than "-" and exponents are not whole numbers here.
enum class NumberKind { whole = 0, decimal = 1, other = 2 };
struct NumericAnchor {
  NumberKind kind = NumberKind::other;
  std::uint64_t scale = 0;  // digits after the point, for decimals only
  bool operator==(const NumericAnchor&) const = default;
};
NumericAnchor numeric_anchor(std::string_view t);

// The last run of digits of a text with what stands before and after it; a "-" just before the run is its
// sign (Q1-2024 reads as Q1 and -2024). Nothing when the text has no digit.
struct TrailingNumber {
  std::string prefix, number, suffix;
  bool operator==(const TrailingNumber&) const = default;
};
std::optional<TrailingNumber> split_trailing(std::string_view t);

// Whether a fill can count up from the value over `count` rows: it reads as a number or ends in digits, and
// value + count stays within the type its SQL casts to (HUGEINT, DECIMAL(38, scale), BIGINT). Where it cannot,
// a fill copies the value instead, so no page of the view fails on a conversion.
bool fill_counts(std::string_view value, std::uint64_t count);

// The value a filled cell shows. In "increment" mode k is the SQL integer expression of the row's step after
// the filled value (1 to count); any other mode, or a value that cannot count (fill_counts), gives the literal.
std::string fill_value_sql(std::string_view value, std::string_view mode, std::string_view k, std::uint64_t count);

// Row ids cut into runs of consecutive ids: (first, last, ids in the runs before). With sort, the ids are
// sorted and repeats dropped first; without, they are taken as given.
using FillRange = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
std::vector<FillRange> fill_ranges(std::span<const std::uint64_t> rids, bool sort);

}  // namespace zarnu::engine
