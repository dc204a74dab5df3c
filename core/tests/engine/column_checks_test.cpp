/*
 * Checks that asking for column kinds and stray counts in one call gives the same answers as
 * asking for each alone, and that the joint call stays cheap. Tables are generated from SQL
 * expressions of the row number, some small enough for the sampled first rows to be the whole
 * relation, others with telling values placed after the sample. The first test compares answers,
 * the second reads the statement log to see how many passes were made and what they contain, and
 * the last covers empty column lists and missing columns. Each test opens its own in-memory
 * database, so no tables are shared between them.
 */
#include "engine/column_checks.hpp"

#include <gtest/gtest.h>

#include "checks_table.hpp"
#include "engine/anomalies.hpp"
#include "fixture.hpp"
#include "statement_log.hpp"

namespace zarnu::engine {
namespace {

// Columns of every kind, on few rows: the first rows the checks sample are then the whole relation.
const test::ColumnExprs EVERY_KIND = {
    {"plain", "i"},
    {"fraction", "['0', '0.5', '-0.25'][i % 3 + 1]"},
    {"sixteen digits", "'1234567890123456'"},
    {"Invoice No", "i"},
    {"Order ID", "CASE WHEN i < 10 THEN 'A-' || i END"},
    {"day", "'2024-01-' || lpad((i % 28 + 1)::VARCHAR, 2, '0')"},
    {"stamp", "'2024-01-31 10:' || lpad((i % 60)::VARCHAR, 2, '0')"},
    {"mostly", "CASE WHEN i % 10 < 8 THEN i::VARCHAR ELSE 'n/a' END"},
    {"money", "CASE WHEN i % 5 = 4 THEN 'N/A' ELSE '$' || i || '.50' END"},
    {"thousands", "CASE WHEN i % 3 = 0 THEN '1,000' END"},
    {"phones", "'+1 555 ' || i"},
    {"host", "CASE WHEN i % 10 = 0 THEN 'x' ELSE '10.0.' || (i % 250) || '.' || (i % 7) END"},
    {"mail", "CASE WHEN i % 20 = 0 THEN 'bob' ELSE 'u' || i || '@example.org' END"},
    {"uid", "'123e4567-e89b-12d3-a456-' || lpad(i::VARCHAR, 12, '0')"},
    {"note", "CASE WHEN i % 50 = 0 THEN '123' WHEN i % 40 = 1 THEN '' ELSE 'word ' || i END"},
    {"codes", "CASE WHEN i % 1000 = 0 THEN '---' ELSE '12-' || i END"},
    {"blank", "''"},
    {"sparse", "CASE WHEN i = 3 THEN '1' WHEN i = 4 THEN '' END"},
};

// 60,000 rows: the first 50,000 are what the checks sample, so a value at 55,000 is met by the whole pass alone.
const test::ColumnExprs LATE = {
    {"late zeros", "CASE WHEN i = 55000 THEN '007' ELSE i::VARCHAR END"},
    {"late word", "CASE WHEN i = 55000 THEN 'n/a' ELSE i::VARCHAR END"},
    {"late words", "CASE WHEN i >= 55000 THEN 'n/a' ELSE i::VARCHAR END"},
    {"late money", "CASE WHEN i >= 55000 THEN '$' || i ELSE i::VARCHAR || '.5' END"},
    {"late day", "CASE WHEN i = 55000 THEN '2024-01-31' ELSE '2024-01-31 10:15' END"},
    {"late miss", "CASE WHEN i = 55000 THEN 'soon' ELSE '2024-02-01' END"},
    {"d65", "CASE WHEN i >= 50000 OR i % 20 < 13 THEN '2024-05-06' ELSE 'x' || i END"},
};

TEST(ChecksTogether, AnswersEqualTheKindsAndStrayCountsAlone) {
  Connection con = test::offline_memory_db();
  test::make_table(con, "every", 3000, EVERY_KIND);
  test::make_table(con, "late", 60000, LATE);
  const std::vector<std::string> every = test::names_of(EVERY_KIND), late = test::names_of(LATE);
  struct Case {
    const char* name;
    const char* relation;
    // The two lists are independent: either may be empty, and the strays may name a column twice,
    // as "note" is here. The joint call has to handle both just as the separate calls do.
    std::vector<std::string> kinds_of, strays_of;
  } cases[] = {
      {"every kind, both answers", "every", every, every},
      {"the kinds of all, the strays of a few given twice", "every", every, {"money", "note", "host", "note"}},
      {"the strays alone", "every", {}, every},
      {"values past the first rows, both answers", "late", late, late},
      {"values past the first rows, the strays alone", "late", {}, late},
      {"values past the first rows, the kinds alone", "late", late, {}},
  };
  // Kept beyond the loop so the sets can be inspected afterwards. Cases with an empty kinds_of
  // match neither list of names, so they don't overwrite these with empty sets.
  ColumnKinds kinds_every, kinds_late;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto together = column_checks_in(con, c.kinds_of, c.strays_of, c.relation);
    ASSERT_TRUE(together) << together.error();
    auto kinds = column_kinds_in(con, c.kinds_of, c.relation);
    ASSERT_TRUE(kinds) << kinds.error();
    auto strays = anomaly_counts_in(con, c.strays_of, c.relation);
    ASSERT_TRUE(strays) << strays.error();
    EXPECT_EQ(together->kinds, *kinds);
    EXPECT_EQ(together->strays, *strays);
    if (c.kinds_of == every) kinds_every = *kinds;
    if (c.kinds_of == late) kinds_late = *kinds;
  }

  // The tables reach every set, and the late values change what the first rows showed, so the comparison above
  // compares something.
  for (const auto* set : {&kinds_every.number_cols, &kinds_every.date_cols, &kinds_every.timestamp_cols,
                          &kinds_every.money_cols, &kinds_every.id_cols, &kinds_every.mostly_cols})
    EXPECT_FALSE(set->empty());
  // Rows from 55000 on hold "$55000" and the like, while earlier ones hold plain decimals such as
  // "7.5". A verdict from the first 50,000 rows alone would see no currency sign at all.
  EXPECT_EQ(kinds_late.money_cols, std::set<std::string>{"late money"});
  // A single plain date at row 55000 moves "late day" out of the timestamps and into the dates.
  // "late miss" stays out because of its one "soon", and "d65" because only 42,500 of its 60,000
  // values are dates.
  EXPECT_EQ(kinds_late.date_cols, (std::set<std::string>{"late day"}));
  EXPECT_TRUE(kinds_late.timestamp_cols.empty());
  EXPECT_TRUE(kinds_late.number_cols.empty());
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The part must not be empty, or every position would count.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ChecksTogether, TheWholeRelationIsReadOnceWhenTheFirstRowsForetellTheCounts) {
  Connection con = test::offline_memory_db();
  test::make_table(con, "t", 60000,
                   {{"amount", "i"}, {"day", "'2024-01-02'"}, {"note", "'word ' || i"}, {"host", "'10.0.0.1'"}});
  // Started after the table is made, so that the log covers the checks and not the setup.
  test::start_statement_log(con);
  auto checks = column_checks_in(con, {"amount", "day", "note", "host"}, {"amount", "day", "note", "host"}, "t");
  ASSERT_TRUE(checks) << checks.error();
  std::vector<std::string> sql = test::count_statements(con);
  // Must stop the test on a mismatch, since the lines below index both statements: first the
  // sample, then the pass over all rows.
  ASSERT_EQ(sql.size(), 2u);
  EXPECT_NE(sql[0].find("LIMIT 50000"), std::string::npos);
  EXPECT_EQ(sql[1].find("LIMIT"), std::string::npos);
  // No pattern a column's kind does not need: the dates' and addresses' tests are the day's and the host's alone.
  EXPECT_EQ(occurrences(sql[1], "AS TIMESTAMP"), 1u);
  EXPECT_EQ(occurrences(sql[1], "25[0-5]"), 2u);
  // No column here looks like mail, so the whole pass should carry no mail test.
  EXPECT_EQ(sql[1].find("@"), std::string::npos);

  // A late value the first rows did not show: one more pass, over that column alone.
  test::make_table(con, "late", 60000, {{"amount", "i"}, {"paid", "CASE WHEN i = 55000 THEN 'soon' ELSE i::VARCHAR END"}});
  test::start_statement_log(con);
  checks = column_checks_in(con, {"amount", "paid"}, {"amount", "paid"}, "late");
  ASSERT_TRUE(checks) << checks.error();
  sql = test::count_statements(con);
  ASSERT_EQ(sql.size(), 3u);
  // The quotes are part of the search, so it matches the column as an identifier. "amount" was
  // settled by the second statement and must not be read again.
  EXPECT_EQ(sql[2].find("\"amount\""), std::string::npos);
  EXPECT_NE(sql[2].find("\"paid\""), std::string::npos);
  // Only row 55000 of "paid" strays, giving 1 of 60,000; with the other 59,999 values numbers, the
  // column counts as mostly numeric below.
  EXPECT_EQ(checks->strays, (std::vector<NumCount>{{"amount", 60000, 0}, {"paid", 60000, 1}}));
  EXPECT_EQ(checks->kinds.mostly_cols, std::set<std::string>{"paid"});
}

TEST(ChecksTogether, NoColumnsTouchNothingAndFailuresAreTheEngines) {
  Connection con = test::offline_memory_db();
  // The relation doesn't exist, so success here shows that empty lists send no query against it.
  auto none = column_checks_in(con, {}, {}, "no_such_table");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->kinds, ColumnKinds{});
  EXPECT_TRUE(none->strays.empty());

  test::make_table(con, "t", 5, {{"amount", "i"}});
  // The missing column is tried once through the kinds and once through the strays, there beside a
  // column that exists, so either path must report the failure.
  for (const auto& [kinds_of, strays_of] : {std::pair<std::vector<std::string>, std::vector<std::string>>{{"gone"}, {}},
                                            {{}, {"amount", "gone"}}}) {
    auto missing = column_checks_in(con, kinds_of, strays_of, "t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Failure::Kind::other);
    EXPECT_NE(missing.error().text.find("gone"), std::string::npos) << missing.error();
  }
}

}  // namespace
}  // namespace zarnu::engine
