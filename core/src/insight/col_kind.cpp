/*
 * Sorts a column into one kind by testing its profile and sample values in a fixed order, where
 * the first match wins. Emptiness comes first, then numbers, dates, flags, near-unique values and
 * varied text, with category as what remains. The word table is indexed by the enum value, so both
 * must keep the same order.
 */
#include "insight/col_kind.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/case.hpp"
#include "text/space.hpp"

namespace zarnu::insight {

namespace {

constexpr std::array<std::string_view, 8> WORDS = {"whole",    "decimal", "date", "flag",
                                                   "category", "unique",  "text", "empty"};

constexpr std::array<std::string_view, 14> FLAG_WORDS = {"y",  "n",   "t",   "f",    "0",     "1",      "no",
                                                         "on", "yes", "off", "true", "false", "active", "inactive"};

}  // namespace

std::string_view word(ColKind kind) {
  return WORDS[static_cast<std::size_t>(kind)];
}

bool is_flag_word(std::string_view value) {
  const std::string folded = text::ascii_lower(text::trim_space(value));
  return std::find(FLAG_WORDS.begin(), FLAG_WORDS.end(), folded) != FLAG_WORDS.end();
}

ColKind classify(const engine::Profile& profile, std::span<const std::string> samples) {
  const std::uint64_t rows = profile.count, blanks = profile.blanks, distinct = profile.distinct;
  // Unsigned subtraction would wrap if blanks exceeded rows, so that case counts as none filled.
  const std::uint64_t filled = blanks > rows ? 0 : rows - blanks;
  if (rows == 0 || blanks == rows) return ColKind::empty;
  if (profile.all_numeric) {
    // A blank sample is not a flag word, so it keeps a 0/1 column numeric.
    if (distinct < 3 && std::all_of(samples.begin(), samples.end(), is_flag_word)) return ColKind::flag;
    return profile.all_whole ? ColKind::whole : ColKind::decimal;
  }
  if (profile.all_dates) return ColKind::date;
  // all_of is true for an empty list, so without the first test a column with no samples would
  // pass as a flag.
  if (!samples.empty() && distinct < 4 && std::all_of(samples.begin(), samples.end(), [](const std::string& s) {
        return text::trim_space(s).empty() || is_flag_word(s);
      }))
    return ColKind::flag;
  // Multiplying keeps the ratio in integers: 98 distinct of 100 filled gives 9800 >= 9800, so
  // unique.
  if (filled >= 20 && 100 * distinct >= 98 * filled) return ColKind::unique;
  // With 1000 filled, 51 distinct gives 1020 > 1000 and is text; 50 distinct is a category.
  if (20 * distinct > filled && distinct > 50) return ColKind::text;
  return ColKind::category;
}

}  // namespace zarnu::insight
