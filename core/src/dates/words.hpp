#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarnu::dates {

// What the slashed dates of a column show.
enum class Verdict { DayFirst, MonthFirst, BothWays, AllAmbiguous, NothingToChoose };

// The three counts behind a verdict.
struct SlashCounts {
  std::uint64_t day_first_only = 0;
  std::uint64_t month_first_only = 0;
  std::uint64_t both_ways = 0;
};

// The number in decimal with a comma before every group of three digits: 1,234,567.
std::string commas(std::uint64_t n);

// The sentence that explains a verdict under a reading.
std::string verdict_words(Verdict verdict, const SlashCounts& counts, std::string_view reading);

// The sentence on the cells of a column that cannot be read as dates.
std::string unreadable_words(std::uint64_t unreadable, std::uint64_t total);

}  // namespace zarnu::dates
