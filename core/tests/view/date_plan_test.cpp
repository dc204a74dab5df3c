/*
 * Checks the plan made before a column of dates is rewritten: which reading its slashed dates get,
 * whether the user has to choose, what the result looks like and how many cells change. The plan
 * is computed from the rows the view shows, first by counting the evidence for each reading and
 * then by formatting with the reading taken. A bad pattern is reported inside the plan, while an
 * unknown column or a database error makes the call itself fail.
 */
#include "view/date_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "support/env.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::database;
using view::test::view_of;

// In the order of the values in dates_table after __rid; the tests pick a column by these names.
const std::vector<std::string> COLS = {"day", "twoways", "iso", "odd", "month", "amb", "blank"};

// Each column is one situation: day has one deciding date and one open one, twoways contradicts
// itself, amb decides nothing, and blank holds only NULL and empty text.
engine::Connection dates_table() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES "
      "(0::BIGINT, '13/01/2026', '13/01/2026', '2026-09-10', '31/31/2026', 'x', '03/04/2026', NULL), "
      "(1, '01/02/2026', '01/13/2026', NULL, '00/05/2026', '01/13/2026', '05/06/2026', ''), "
      "(2, NULL, NULL, NULL, 'soon', '02/14/2026', NULL, NULL), "
      "(3, '', NULL, NULL, NULL, NULL, NULL, NULL)) v(__rid, day, twoways, iso, odd, month, amb, blank)");
}

// No reading means the plan detects one. After a failed call an empty plan is returned, so the
// checks that follow fail normally instead of reading a missing value.
DatePlan plan_of(engine::Connection& con, const state::View& view, const std::string& col,
                 const std::optional<std::string>& reading, const std::string& pattern) {
  auto plan = date_plan(con, COLS, view, col, reading, pattern);
  EXPECT_TRUE(plan) << plan.error();
  return plan.value_or(DatePlan{});
}

TEST(ChecksDatePlan, VerdictsOfTheSlashedDates) {
  auto con = dates_table();
  struct Case {
    std::string col;
    std::uint64_t day_first, month_first, ambiguous, filled, unreadable;
    std::string reading;
    bool must_choose;
    std::string says;
  };
  // Filled leaves out NULL and empty text, so day has 2 filled cells in 4 rows. Its 13/01 can only
  // be day first and settles 01/02, which alone would be ambiguous. In twoways both dates still
  // read, each in its only possible way, so unreadable stays 0 although a choice is needed.
  const std::vector<Case> cases = {
      {"day", 1, 0, 1, 2, 0, "dmy", false,
       "Reading your column as day/month/year, because 1 value has a first number above 12, which only that "
       "reading allows."},
      {"twoways", 1, 1, 0, 2, 0, "dmy", true,
       "This column is written both ways: 1 value can only be day/month/year and 1 can only be month/day/year. "
       "Choose which reading the rest should use."},
      {"month", 0, 2, 0, 3, 1, "mdy", false,
       "Reading your column as month/day/year, because 2 values have a second number above 12, which only that "
       "reading allows."},
      {"amb", 0, 0, 2, 2, 0, "dmy", true,
       "Nothing in this column says whether 03/04/2026 means 3 April or 4 March. All 2 of the slashed dates read "
       "both ways, so choose how they should be read."},
      // ISO dates are no slashed dates, yet they read through the candidates.
      {"iso", 0, 0, 0, 1, 0, "dmy", false,
       "Every date in this column reads only one way, so there is nothing to choose."},
      // 31/31 has both numbers above 12; 00/05 fails the 1 to 31 test.
      {"odd", 1, 1, 0, 3, 3, "dmy", true,
       "This column is written both ways: 1 value can only be day/month/year and 1 can only be month/day/year. "
       "Choose which reading the rest should use."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    const DatePlan plan = plan_of(con, {}, c.col, std::nullopt, "%Y-%m-%d");
    EXPECT_EQ(plan.day_first, c.day_first);
    EXPECT_EQ(plan.month_first, c.month_first);
    EXPECT_EQ(plan.ambiguous, c.ambiguous);
    EXPECT_EQ(plan.filled, c.filled);
    EXPECT_EQ(plan.unreadable, c.unreadable);
    EXPECT_EQ(plan.reading, c.reading);
    EXPECT_EQ(plan.must_choose, c.must_choose);
    EXPECT_FALSE(plan.chosen);
    EXPECT_EQ(plan.says, c.says);
  }
}

// A given reading changes how the dates are read but not the verdict: must_choose and its sentence
// still describe the column itself.
TEST(ChecksDatePlan, AGivenReadingIsUsedAndTheDetectedChoiceKept) {
  auto con = dates_table();
  const DatePlan mdy = plan_of(con, {}, "twoways", "mdy", "%Y-%m-%d");
  EXPECT_EQ(mdy.reading, "mdy");
  EXPECT_TRUE(mdy.chosen);
  EXPECT_TRUE(mdy.must_choose);
  EXPECT_EQ(mdy.says,
            "This column is written both ways: 1 value can only be day/month/year and 1 can only be month/day/year. "
            "Choose which reading the rest should use.");
  // Read month first, 03/04 is 4 March.
  const DatePlan amb = plan_of(con, {}, "amb", "mdy", "%Y-%m-%d");
  EXPECT_EQ(amb.example, "2026-03-04");
  // The same cell without a given reading falls back to day first, so 03/04 becomes 3 April.
  EXPECT_EQ(plan_of(con, {}, "amb", std::nullopt, "%Y-%m-%d").example, "2026-04-03");
  // Reading words are exact.
  for (const char* word : {"MDY", "ymd", ""}) {
    SCOPED_TRACE(word);
    // An unknown word is treated as no choice at all: the detected reading is used and chosen
    // stays false.
    const DatePlan other = plan_of(con, {}, "amb", std::string(word), "%Y-%m-%d");
    EXPECT_EQ(other.reading, "dmy");
    EXPECT_FALSE(other.chosen);
  }
}

TEST(ChecksDatePlan, TheFirstReadableCellInEveryFormat) {
  auto con = dates_table();
  const DatePlan plan = plan_of(con, {}, "month", std::nullopt, "%d %B %Y");
  EXPECT_EQ(plan.from, "01/13/2026");  // row 0 does not read
  // The presets are all rendered from the same cell as the custom example. A date without a time
  // shows midnight, as 00:00 or 12:00 AM.
  EXPECT_EQ(plan.examples,
            (std::array<std::string, 8>{"2026-01-13", "13/01/2026", "01/13/2026", "13 Jan 2026", "2026-01-13 00:00",
                                        "13/01/2026 00:00", "13/01/2026 12:00 AM", "2026-01-13T00:00:00"}));
  EXPECT_EQ(plan.example, "13 January 2026");
  // Text starting with the day does not sort by date. For the year-first %Y/%m further down this
  // is false, because 2026/01 sorts before 2026/02 just as the dates do.
  EXPECT_TRUE(plan.sorts_as_text);
  EXPECT_FALSE(plan.error);
  // The two readable cells are rewritten; the x in row 0 is not counted because it stays as it is.
  EXPECT_EQ(plan.changes, 2u);
  EXPECT_EQ(plan.unreadable_says, "1 of 3 cells cannot be read as a date. That cell is left exactly as it is.");

  const DatePlan iso = plan_of(con, {}, "day", std::nullopt, "%Y/%m");
  EXPECT_EQ(iso.example, "2026/01");
  EXPECT_FALSE(iso.sorts_as_text);
  EXPECT_EQ(iso.unreadable_says, "All 2 cells read as dates.");
}

// A half-typed pattern must not cost the user the rest of the plan, so the call succeeds with the
// error set, no example and no changes, while everything that does not depend on the pattern is
// still filled in.
TEST(ChecksDatePlan, AnUnusablePatternIsReportedNotFailed) {
  auto con = dates_table();
  struct Case {
    std::string pattern, error;
  };
  const std::vector<Case> cases = {
      {"", "Type a pattern, such as %d %b %Y."},
      {"%Q",
       "I do not understand %Q in that pattern. Use pieces like %Y for the year, %m for the month and %d for the "
       "day."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const DatePlan plan = plan_of(con, {}, "day", std::nullopt, c.pattern);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_EQ(plan.example, "");
    EXPECT_EQ(plan.changes, 0u);
    // Without a usable pattern the flag stays true.
    EXPECT_TRUE(plan.sorts_as_text);
    EXPECT_EQ(plan.from, "13/01/2026");  // the presets still show
    EXPECT_EQ(plan.examples[0], "2026-01-13");
  }
}

TEST(ChecksDatePlan, AnEmptyColumnAndTheRowsTheViewShows) {
  auto con = dates_table();
  const DatePlan blank = plan_of(con, {}, "blank", std::nullopt, "%Y-%m-%d");
  // NULL and empty text both count as nothing, so there is no cell to take examples from and each
  // of them stays empty.
  EXPECT_EQ(blank.filled, 0u);
  EXPECT_EQ(blank.unreadable_says, "This column has nothing in it.");
  EXPECT_EQ(blank.from, "");
  EXPECT_EQ(blank.examples[0], "");
  EXPECT_EQ(blank.example, "");

  // Without row 0 only the ambiguous date is left.
  const DatePlan shown =
      plan_of(con, view_of({Op::Filter{"day", "not_equals", "13/01/2026"}}), "day", std::nullopt, "%Y-%m-%d");
  EXPECT_EQ(shown.day_first, 0u);
  EXPECT_EQ(shown.ambiguous, 1u);
  EXPECT_EQ(shown.filled, 1u);
  EXPECT_TRUE(shown.must_choose);
  EXPECT_EQ(shown.from, "01/02/2026");
  EXPECT_EQ(shown.changes, 1u);
  // Without the filter both dates change, which shows that the 1 above comes from the rows shown.
  EXPECT_EQ(plan_of(con, {}, "day", std::nullopt, "%Y-%m-%d").changes, 2u);
}

TEST(ChecksDatePlan, AColumnTheViewDoesNotShowIsRefusedBeforeAnyQuery) {
  // No `data` here: any query would fail with the engine's words.
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // A name the source never had and a column the view dropped get the same not_found answer.
  for (const auto& [view, col] : {std::pair{state::View{}, std::string("gone")},
                                  std::pair{view_of({Op::DropColumn{"day"}}), std::string("day")}}) {
    auto plan = date_plan(*con, COLS, view, col, std::nullopt, "%Y-%m-%d");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind, Failure::Kind::not_found);
    EXPECT_EQ(plan.error().text, "This file has no column called '" + col + "'");
  }
  auto con2 = dates_table();
  // Here the column list claims a column that the table lacks. The name check passes, and the
  // failure comes from the query instead.
  const std::vector<std::string> more = {"day", "absent"};
  EXPECT_FALSE(date_plan(con2, more, {}, "absent", std::nullopt, "%Y-%m-%d"));
}

}  // namespace
}  // namespace zarnu::view
