/*
 * Builds the English sentences about a date column: why a reading was picked, and how many cells
 * cannot be read. The functions keep no state; the two sentence builders pass their counts through
 * commas and choose singular or plural wording from the count itself.
 */
#include "dates/words.hpp"

namespace zarnu::dates {

std::string commas(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come form whole groups of three: for 1234567 that
    // is at i = 1 and i = 4. Position 0 is excluded so that 123 gets no leading comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string verdict_words(Verdict verdict, const SlashCounts& counts, std::string_view reading) {
  // Any reading other than "mdy" is worded as day/month/year. The count and position below come
  // from the verdict, so the two arguments must agree.
  const std::string words = reading == "mdy" ? "month/day/year" : "day/month/year";
  switch (verdict) {
    case Verdict::DayFirst:
    case Verdict::MonthFirst: {
      const bool day = verdict == Verdict::DayFirst;
      const std::uint64_t n = day ? counts.day_first_only : counts.month_first_only;
      return "Reading your column as " + words + ", because " + commas(n) +
             (n == 1 ? " value has a " : " values have a ") + (day ? "first" : "second") +
             " number above 12, which only that reading allows.";
    }
    case Verdict::BothWays:
      return "This column is written both ways: " + commas(counts.day_first_only) +
             (counts.day_first_only == 1 ? " value" : " values") + " can only be day/month/year and " +
             commas(counts.month_first_only) + " can only be month/day/year. Choose which reading the rest should use.";
    case Verdict::AllAmbiguous: {
      const std::string lead = "Nothing in this column says whether 03/04/2026 means 3 April or 4 March. ";
      if (counts.both_ways == 1) return lead + "The 1 slashed date reads both ways, so choose how it should be read.";
      return lead + "All " + commas(counts.both_ways) +
             " of the slashed dates read both ways, so choose how they should be read.";
    }
    case Verdict::NothingToChoose:
      break;
  }
  return "Every date in this column reads only one way, so there is nothing to choose.";
}

std::string unreadable_words(std::uint64_t unreadable, std::uint64_t total) {
  if (total == 0) return "This column has nothing in it.";
  if (unreadable == 1) {
    return "1 of " + commas(total) + (total == 1 ? " cell" : " cells") +
           " cannot be read as a date. That cell is left exactly as it is.";
  }
  if (unreadable > 1) {
    return commas(unreadable) + " of " + commas(total) +
           " cells cannot be read as dates. Those cells are left exactly as they are.";
  }
  // Only a column with cells and none unreadable gets this far.
  if (total == 1) return "The 1 cell reads as a date.";
  return "All " + commas(total) + " cells read as dates.";
}

}  // namespace zarnu::dates
