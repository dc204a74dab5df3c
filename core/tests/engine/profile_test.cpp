// One column's statistics and its histogram over small tables.
#include "engine/profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/agg.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::engine {
namespace {

// Creates table t in a new in-memory database that lives as long as the returned connection. The
// space in the column name makes every query under test quote it properly.
Connection table(const std::string& values) {
  auto con = memory_db(support::test_env());
  EXPECT_TRUE(con) << (con ? "" : con.error());
  auto made = con->exec("CREATE TABLE t AS SELECT * FROM (VALUES " + values + ") v(\"my col\")");
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return std::move(*con);
}

TEST(EngineProfile, TwentyOneValuesOverNumbersMoneyBlanksAndNonNumbers) {
  // NULL, empty and spaces-only cells; money texts; words the engine's cast reads as NaN or an infinity.
  auto con = table("(NULL), (''), ('   '), ('$1,000'), ('(5)'), ('10'), ('2.5'), ('NaN'), ('inf'), ('-Infinity'), "
                   "('abc')");
  auto p = profile(con, "t", "my col");
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->count, 11u);
  EXPECT_EQ(p->blanks, 2u);    // white space alone is not blank
  EXPECT_EQ(p->distinct, 10u);  // NULL and '' are one value
  EXPECT_EQ(p->non_numeric, 5u);  // spaces, NaN, inf, -Infinity, abc
  // Accounting notation: (5) is read as -5 and $1,000 as 1000.
  EXPECT_EQ(p->min, -5);
  EXPECT_EQ(p->max, 1000);
  // Four cells are numbers, 1000, -5, 10 and 2.5. They sum to 1007.5, and the average divides by
  // 4, not by all 11 rows.
  EXPECT_DOUBLE_EQ(*p->sum, 1007.5);
  EXPECT_DOUBLE_EQ(*p->avg, 1007.5 / 4);
  // The text extremes follow character order over the cells that are not blank. The spaces sort
  // first, since the empty string is left out, and inf sorts after abc and the upper-case NaN.
  EXPECT_EQ(p->min_text, "   ");
  EXPECT_EQ(p->max_text, "inf");
  ASSERT_TRUE(p->stddev);
  EXPECT_TRUE(std::isfinite(*p->stddev));
  // The median of -5, 2.5, 10 and 1000 lies midway between the middle two: (2.5 + 10) / 2.
  EXPECT_DOUBLE_EQ(*p->p50, 6.25);
  // The shortest cell is 10 and the longest -Infinity; the empty string would otherwise give 0.
  EXPECT_EQ(p->len_min, 2u);
  EXPECT_EQ(p->len_max, 9u);
  ASSERT_TRUE(p->len_avg);
  EXPECT_FALSE(p->all_numeric);
  EXPECT_FALSE(p->all_dates);
  EXPECT_FALSE(p->all_whole);
}

// Blank cells are ignored by each flag, but at least one other cell is needed: a column of blanks
// sets none of them. One cell of another kind clears a flag.
TEST(EngineProfile, TheThreeFlags) {
  const struct {
    const char* what;
    const char* values;
    bool numeric, dates, whole;
  } cases[] = {
      {"whole numbers", "('1'), ('$2'), (NULL), ('')", true, false, true},
      {"a fraction", "('1'), ('2.5')", true, false, false},
      {"dates", "('2024-01-02'), ('2024-03-04 10:00'), ('')", false, true, false},
      {"a date among numbers", "('2024-01-02'), ('7')", false, false, false},
      {"dates and a word", "('2024-01-02'), ('soon')", false, false, false},
      {"all blank", "(NULL), ('')", false, false, false},
      {"NaN alone", "('NaN'), ('Inf')", false, false, false},
  };
  for (const auto& c : cases) {
    auto con = table(c.values);
    auto p = profile(con, "t", "my col");
    ASSERT_TRUE(p) << c.what << ": " << p.error().text;
    EXPECT_EQ(p->all_numeric, c.numeric) << c.what;
    EXPECT_EQ(p->all_dates, c.dates) << c.what;
    EXPECT_EQ(p->all_whole, c.whole) << c.what;
  }
  auto con = table("(NULL), ('')");
  auto p = profile(con, "t", "my col");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->min, std::nullopt);
  EXPECT_EQ(p->min_text, std::nullopt);
  EXPECT_EQ(p->len_min, std::nullopt);
  EXPECT_EQ(p->len_avg, std::nullopt);
  EXPECT_FALSE(profile(con, "t", "nope"));
  // The source may be a subquery with an alias, not just a table name. Zero rows are a valid
  // profile, whereas an unknown column is a failure.
  auto none = profile(con, "(SELECT * FROM t WHERE false) s", "my col");
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_EQ(none->count, 0u);
  EXPECT_FALSE(none->all_numeric || none->all_dates || none->all_whole);
}

TEST(EngineProfile, HistogramEdgesEmptyBinsAndTheMaximumInTheLastBin) {
  auto con = table("('0'), ('1'), ('1'), ('9.5'), ('10'), ('x'), (NULL), ('inf')");
  auto bins = histogram(con, "t", "my col", 4, 0, 10);
  ASSERT_TRUE(bins) << bins.error().text;
  // Each bin is 2.5 wide. The first takes 0, 1 and 1; the last takes 9.5 and also 10, which sits
  // on its upper edge. The word, the NULL and the infinity are in no bin, and empty bins are still
  // listed.
  EXPECT_EQ(*bins, (std::vector<Bin>{{0, 2.5, 3}, {2.5, 5, 0}, {5, 7.5, 0}, {7.5, 10, 2}}));
  // Nothing to bin, and no query.
  EXPECT_EQ(histogram(con, "nowhere", "my col", 4, 3, 3).value(), std::vector<Bin>{});
  EXPECT_EQ(histogram(con, "nowhere", "my col", 0, 0, 1).value(), std::vector<Bin>{});
  // Bounds that a float writes with an exponent: the query still reads them exactly.
  auto tiny = table("('1e-7'), ('2.5e-7'), ('3e-7')");
  // The inner edge is 2e-7, so 1e-7 falls in the first bin and the other two in the second.
  auto small = histogram(tiny, "t", "my col", 2, 1e-7, 3e-7);
  ASSERT_TRUE(small) << small.error().text;
  ASSERT_EQ(small->size(), 2u);
  EXPECT_EQ((*small)[0].count, 1u);
  EXPECT_EQ((*small)[1].count, 2u);
  auto huge = table("('1e22'), ('3e22')");
  auto large = histogram(huge, "t", "my col", 2, 1e22, 3e22);
  ASSERT_TRUE(large) << large.error().text;
  EXPECT_EQ((*large)[1].count, 1u);
}

TEST(EngineProfile, PlainDecimalsNeverUseAnExponentAndReadBackExactly) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"}, {-2.5, "-2.5"}, {1e-7, "0.0000001"}, {1e22, "10000000000000000000000"},
      {0.1, "0.1"}, {123456.789, "123456.789"}, {1e-300, nullptr}, {1.7976931348623157e308, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = plain_decimal(c.x);
    // A null text marks values whose full digits are too long to list; they are still checked for
    // having no exponent and for reading back.
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality is intended: the text must restore the very same double.
    EXPECT_EQ(std::stod(text), c.x) << text;
  }
}

TEST(EngineProfile, NaNAndInfinitiesAreNotNumbersForAggregates) {
  auto con = table("('2'), ('NaN'), ('Inf'), ('-infinity'), ('$3')");
  // Only 2 and $3 count, giving 5.0 and 3.0. A single NaN let through would turn the whole sum
  // into NaN.
  auto sum = con.query("SELECT " + agg_expr("sum", "my col") + ", " + agg_expr("max", "my col") + " FROM t");
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_EQ(sum->cells[0][0], "5.0");
  EXPECT_EQ(sum->cells[0][1], "3.0");
}

}  // namespace
}  // namespace zarnu::engine
