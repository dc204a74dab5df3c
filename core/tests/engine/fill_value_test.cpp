/*
 * Checks how a cell's value is continued down a column: the text is classified as a number or
 * split around its last number, then turned into an SQL expression over a row counter k. Where
 * counting would leave the range of the SQL type, the value must be copied instead, so fill_counts
 * and fill_value_sql have to agree on that limit. The first tests compare text only, while the
 * ViewFillDb tests run the generated SQL on an in-memory database. The last test covers the
 * grouping of row ids into ranges.
 */
#include "engine/fill_value.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::engine {
namespace {

TEST(ViewFill, NumericAnchors) {
  struct Case {
    std::string text;
    NumericAnchor anchor;
  };
  // The default anchor means the text is not a plain number. For decimals the second field is the
  // count of digits after the point, so "-12.250" has 3 and "5." has 0; more than 30 such digits,
  // a leading zero as in "007", a plus sign or an exponent all give the default.
  const NumericAnchor other{};
  const std::vector<Case> cases = {
      {"12", {NumberKind::whole, 0}},
      {"-3", {NumberKind::whole, 0}},
      {"0", {NumberKind::whole, 0}},
      {"-0", {NumberKind::whole, 0}},
      {"007", other},
      {"-01", other},
      {"0.5", {NumberKind::decimal, 1}},
      {"5.", {NumberKind::decimal, 0}},
      {"-12.250", {NumberKind::decimal, 3}},
      {"." + std::string(30, '1'), {NumberKind::decimal, 30}},
      {"." + std::string(31, '1'), other},
      {"1.2.3", other},
      {"1e5", other},
      {"1.5e3", other},
      {"+5", other},
      {"inf", other},
      {"nan", other},
      {"1e999", other},
      {"", other},
      {"-", other},
      {"12a", other},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_anchor(c.text), c.anchor) << c.text;
}

TEST(ViewFill, TrailingNumbers) {
  struct Case {
    std::string text;
    std::optional<TrailingNumber> split;
  };
  // The parts are the text before, the last run of digits with a minus directly in front of it,
  // and the text after. Joined again they give the input unchanged, blanks included: "Q1-2024"
  // splits at "-2024", not at the 1.
  const std::vector<Case> cases = {
      {"INV-0042x", TrailingNumber{"INV", "-0042", "x"}},
      {"A17", TrailingNumber{"A", "17", ""}},
      {"Q1-2024", TrailingNumber{"Q1", "-2024", ""}},
      {"12 apples", TrailingNumber{"", "12", " apples"}},
      {"-5", TrailingNumber{"", "-5", ""}},
      {" Item 007 ", TrailingNumber{" Item ", "007", " "}},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_trailing(c.text), c.split) << c.text;
}

TEST(ViewFill, TemplatesByteForByte) {
  struct Case {
    std::string value, mode, expected;
  };
  // Numbers lose the blanks around them, including a no-break space, while copies keep them. For
  // "O'Neil 007" the first filled row has k = 1: 7 + 1 = 8 is shorter than three digits, so it is
  // padded to "008". The mode is case-sensitive, so "Increment" copies.
  const std::vector<Case> cases = {
      {" 12 ", "increment", "CAST(CAST('12' AS HUGEINT) + k AS VARCHAR)"},
      {"\u00a012\t", "increment", "CAST(CAST('12' AS HUGEINT) + k AS VARCHAR)"},
      {"1.50", "increment", "CAST(CAST('1.50' AS DECIMAL(38,2)) + k AS VARCHAR)"},
      {"5.", "increment", "CAST(CAST('5.' AS DECIMAL(38,0)) + k AS VARCHAR)"},
      {"O'Neil 007", "increment",
       "'O''Neil ' || CASE WHEN (CAST('007' AS BIGINT) + k) < 0 THEN '-' ELSE '' END || CASE WHEN "
       "length(CAST(abs((CAST('007' AS BIGINT) + k)) AS VARCHAR)) < 3 THEN lpad(CAST(abs((CAST('007' AS BIGINT) + "
       "k)) AS VARCHAR), 3, '0') ELSE CAST(abs((CAST('007' AS BIGINT) + k)) AS VARCHAR) END || ''"},
      {"abc", "increment", "'abc'"},
      {" 12 ", "copy", "' 12 '"},
      {"it's 1", "Increment", "'it''s 1'"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_value_sql(c.value, c.mode, "k", 10), c.expected) << c.value;
}

// Counting up past the type the SQL casts to would fail on the pages holding the filled rows, so those values
// are copied instead.
TEST(ViewFill, CountsOnlyWithinTheType) {
  const std::string max_bigint = "9223372036854775807";
  // The largest HUGEINT, 2^127 - 1; the one above is the largest BIGINT, 2^63 - 1. Numbers within
  // text are counted as BIGINT, whole numbers on their own as HUGEINT.
  const std::string max_huge = "170141183460469231731687303715884105727";
  struct Case {
    std::string value;
    std::uint64_t count;
    bool counts;
  };
  // The limit applies to the last value reached: ...5800 + 7 is exactly the largest BIGINT, and
  // one more is too far. A decimal has 38 digits in all, so one fraction digit leaves 37 whole
  // ones: 36 nines plus 1 still fits, 37 nines plus 1 does not. With 30 fraction digits, -9999999
  // + 20000000 = 10000001 has eight whole digits and fits, while adding 200000000 gives nine.
  const std::vector<Case> cases = {
      {"abc", 5, false},
      {"   ", 5, false},
      {"Item 007", 5, true},
      {"REF-" + std::string(18, '9'), 1000, true},
      {"A" + max_bigint, 0, true},
      {"A" + max_bigint, 1, false},
      {"A9223372036854775800", 7, true},
      {"A9223372036854775800", 8, false},
      {"A-" + max_bigint, 5, true},  // counts towards zero
      {"A" + std::string(25, '1'), 1, false},
      {"A" + std::string(24, '0') + "1", 1000, true},  // leading zeros do not count
      {std::string(38, '9'), ~std::uint64_t{0}, true},
      {max_huge, 1, false},
      {"-" + max_huge, 1, true},
      {std::string(39, '9'), 0, false},
      {std::string(36, '9') + ".5", 1, true},
      {std::string(37, '9') + ".5", 1, false},
      {"99999999." + std::string(30, '0'), 1, false},  // DECIMAL(38,30) keeps eight whole digits
      {"9999999." + std::string(30, '0'), 1, true},
      {"-9999999." + std::string(30, '0'), 20000000, true},
      {"-9999999." + std::string(30, '0'), 200000000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_counts(c.value, c.count), c.counts) << c.value << " + " << c.count;
  // Too long for BIGINT, so even a count of 1 gives the plain literal.
  EXPECT_EQ(fill_value_sql("A" + std::string(25, '1'), "increment", "k", 1), "'A" + std::string(25, '1') + "'");
}

class ViewFillDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = memory_db(support::test_env());
    ASSERT_TRUE(opened) << opened.error();
    // Held in an optional because the connection exists only once SetUp has opened it; a failed
    // ASSERT there keeps the test body from running.
    con.emplace(std::move(*opened));
  }
  // The filled value of the k-th row, k from 1 to count.
  std::vector<std::string> counted(const std::string& value, std::uint64_t count) {
    // The end of range() is exclusive, hence count + 1. A failed query returns an empty list, so
    // the caller's comparison fails as well.
    auto rows = con->query("SELECT " + fill_value_sql(value, "increment", "k", count) + " FROM range(1, " +
                           std::to_string(count + 1) + ") r(k) ORDER BY k");
    EXPECT_TRUE(rows) << (rows ? "" : rows.error());
    std::vector<std::string> out;
    if (rows)
      for (const auto& row : rows->cells) out.push_back(row[0].value_or("NULL"));
    return out;
  }
  std::optional<Connection> con;
};

TEST_F(ViewFillDb, CountsUpOnDuckDB) {
  using V = std::vector<std::string>;
  EXPECT_EQ(counted("Item 007", 3), (V{"Item 008", "Item 009", "Item 010"}));
  EXPECT_EQ(counted("Item 98", 3), (V{"Item 99", "Item 100", "Item 101"}));
  // The minus belongs to the number, so -2024 + 1 = -2023 and the year appears to go down.
  EXPECT_EQ(counted("Q1-2024", 2), (V{"Q1-2023", "Q1-2022"}));
  // The padding covers the digits only and the sign is written just below zero: -2 gives "-0001",
  // then "0000", then "0001".
  const V through_zero = counted("INV-0002x", 4);
  EXPECT_EQ(through_zero, (V{"INV-0001x", "INV0000x", "INV0001x", "INV0002x"}));
  EXPECT_EQ(counted(" 12 ", 2), (V{"13", "14"}));
  EXPECT_EQ(counted("-2", 3), (V{"-1", "0", "1"}));
  EXPECT_EQ(counted(std::string(38, '9'), 1), (V{"1" + std::string(37, '0') + "0"}));
  EXPECT_EQ(counted("1.50", 2), (V{"2.50", "3.50"}));
  EXPECT_EQ(counted("5.", 1), (V{"6"}));
  EXPECT_EQ(counted("abc", 2), (V{"abc", "abc"}));
}

// The one-row trial of a fill reads row 0, which is not filled; every later page must read too.
TEST_F(ViewFillDb, LongTrailingNumberReadsOnEveryPage) {
  // These 25 digits exceed BIGINT, so the fill copies the value and each row, row 0 included, must
  // read the same.
  const std::string value = "REF-" + std::string(24, '4') + "7";
  const std::uint64_t rows = 5000;
  ASSERT_TRUE(con->exec("CREATE TABLE data AS SELECT range AS __rid, CASE WHEN range = 0 THEN '" + value +
                        "' ELSE '' END AS ref FROM range(" + std::to_string(rows) + ")"));
  // The counter works out to __rid itself, so row 1 gets k = 1 and the last row gets rows - 1, the
  // count passed in.
  const std::string filled = "CASE WHEN __rid BETWEEN 1 AND " + std::to_string(rows - 1) + " THEN " +
                             fill_value_sql(value, "increment", "(0 + __rid - 1 + 1)", rows - 1) + " ELSE ref END";
  // 5000 rows make 20 pages, the last with 136 rows.
  for (std::uint64_t offset = 0; offset < rows; offset += 256) {
    auto page = con->query("SELECT __rid, " + filled + " AS ref FROM data ORDER BY __rid LIMIT 256 OFFSET " +
                           std::to_string(offset));
    ASSERT_TRUE(page) << "page at " << offset << ": " << page.error();
    for (const auto& row : page->cells) ASSERT_EQ(row[1], value);
  }
}

TEST(ViewFill, Ranges) {
  using R = std::vector<FillRange>;
  const std::vector<std::uint64_t> ids = {5, 3, 4, 4, 9};
  // A range is its first id, last id and the position of its first id in the list. With true the
  // ids are sorted and repeats dropped, so 3, 4, 5, 9 puts 9 at position 3; with false the given
  // order stands and the second 4 starts a new range.
  EXPECT_EQ(fill_ranges(ids, true), (R{{3, 5, 0}, {9, 9, 3}}));
  EXPECT_EQ(fill_ranges(ids, false), (R{{5, 5, 0}, {3, 4, 1}, {4, 4, 3}, {9, 9, 4}}));
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{}, true), R{});
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{7}, true), (R{{7, 7, 0}}));
  const std::uint64_t top = ~std::uint64_t{0};
  // The largest id plus one wraps to 0, yet 0 must not join the run before it.
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{top - 1, top, 0}, false), (R{{top - 1, top, 0}, {0, 0, 2}}));
  // Sorted, ids far above the others (rows a view added) follow them, and runs join across any boundary.
  const std::uint64_t added = std::uint64_t{1} << 50;
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{added + 1, 2, added, 1, 0, added}, true),
            (R{{0, 2, 0}, {added, added + 1, 3}}));
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{128, 127}, true), (R{{127, 128, 0}}));
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{63, 64, 65, 200, 0}, true),
            (R{{0, 0, 0}, {63, 65, 1}, {200, 200, 4}}));
  EXPECT_EQ(fill_ranges(std::vector<std::uint64_t>{top, 0, top - 1}, true), (R{{0, 0, 0}, {top - 1, top, 1}}));
}

}  // namespace
}  // namespace zarnu::engine
