/*
 * Fixes the list of patterns tried on a cell for each reading, and the SQL text built from that
 * list. Order matters because 03/04/2026 fits both slashed forms, and the earlier one decides the
 * day.
 */
#include "dates/reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnu::dates {
namespace {

// Shared by both readings and placed between the two-digit-year forms and the numeric four-digit
// ones.
const std::vector<std::string> MIDDLE = {
    "%d-%b-%y", "%Y-%m-%d", "%Y/%m/%d", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M",
    "%d %b %Y", "%d-%b-%Y", "%d %B %Y", "%b %d %Y",          "%b %d, %Y",         "%B %d, %Y"};

std::vector<std::string> join(std::vector<std::vector<std::string>> groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
  return out;
}

TEST(Candidates, BothReadingsInTrialOrder) {
  const std::vector<std::string> month_first =
      join({{"%m/%d/%y", "%m-%d-%y", "%d/%m/%y", "%d-%m-%y"},
            MIDDLE,
            {"%m/%d/%Y", "%m/%d/%Y %H:%M", "%m/%d/%Y %H:%M:%S", "%m-%d-%Y", "%m.%d.%Y"},
            {"%d/%m/%Y", "%d/%m/%Y %H:%M", "%d/%m/%Y %H:%M:%S", "%d-%m-%Y", "%d.%m.%Y"}});
  const std::vector<std::string> day_first =
      join({{"%d/%m/%y", "%d-%m-%y", "%m/%d/%y", "%m-%d-%y"},
            MIDDLE,
            {"%d/%m/%Y", "%d/%m/%Y %H:%M", "%d/%m/%Y %H:%M:%S", "%d-%m-%Y", "%d.%m.%Y"},
            {"%m/%d/%Y", "%m/%d/%Y %H:%M", "%m/%d/%Y %H:%M:%S", "%m-%d-%Y", "%m.%d.%Y"}});
  // 4 two-digit-year forms, 13 from MIDDLE and 5 for each four-digit order; catches an entry
  // dropped from the expected lists.
  ASSERT_EQ(month_first.size(), 27u);
  EXPECT_EQ(candidates("mdy"), month_first);
  EXPECT_EQ(candidates("dmy"), day_first);
  // Anything that is not exactly "mdy" reads day first.
  for (const char* other : {"MDY", "ymd", "", "mdy "}) EXPECT_EQ(candidates(other), day_first) << other;
}

TEST(DateSql, LiteralsListsAndRewrite) {
  EXPECT_EQ(pattern_sql("%d/%m/%Y"), "'%d/%m/%Y'");
  // Each of the four inner quotes is doubled, then one pair encloses the whole.
  EXPECT_EQ(pattern_sql("%d 'o''c' %m"), "'%d ''o''''c'' %m'");

  const std::string list = candidate_sql("dmy");
  EXPECT_TRUE(list.starts_with("['%d/%m/%y', '%d-%m-%y', '%m/%d/%y', "));
  EXPECT_TRUE(list.ends_with(", '%m-%d-%Y', '%m.%d.%Y']"));

  // The column comes in already quoted. A cell no candidate fits parses to NULL, so COALESCE hands
  // back its original text.
  EXPECT_EQ(format_sql("\"When\"", "mdy", "%Y-%m-%d"),
            "COALESCE(strftime(try_strptime(\"When\", " + candidate_sql("mdy") + "), '%Y-%m-%d'), \"When\")");
}

}  // namespace
}  // namespace zarnu::dates
