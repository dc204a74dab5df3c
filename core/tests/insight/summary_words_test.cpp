// The words of a column summary: chart options, sentences, headlines, short numbers and percentages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "insight/chart_words.hpp"
#include "insight/headlines.hpp"
#include "insight/numbers.hpp"

namespace zarnu::insight {
namespace {

using Words = std::vector<std::string>;
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(SummaryNumbers, FmtNumAtEachThresholdSignAndTie) {
  // The unit follows the size without its sign and is picked before rounding, so 999999 reads
  // 1000.0k and not 1.00M. Below 10000 there is no unit and two decimals are shown. The whole flag
  // gives plain digits only to values without a fraction and within range, and a value that is not
  // finite becomes a dash under either flag.
  const struct {
    double x;
    bool whole;
    const char* text;
  } cases[] = {
      {1234567, true, "1234567"},
      {-42, true, "-42"},
      {-0.0, true, "0"},
      {1e15, true, "1000000.00B"},  // too large for plain digits
      {2.5, true, "2.50"},                // a fraction in a whole column
      {1234567.5, false, "1.23M"},
      {12345, false, "12.3k"},
      {9999, false, "9999.00"},
      {-25000, false, "-25.0k"},
      {10000, false, "10.0k"},
      {999999, false, "1000.0k"},
      {1e6, false, "1.00M"},
      {-1e6, false, "-1.00M"},
      {999999999, false, "1000.00M"},
      {1e9, false, "1.00B"},
      {-2.5e9, false, "-2.50B"},
      {0, false, "0.00"},
      {0.125, false, "0.12"},  // an exact tie goes to the even digit
      {0.375, false, "0.38"},
      {2.675, false, "2.67"},  // 2.675 is stored just below the tie
      {12250, false, "12.2k"},
      {12350, false, "12.3k"},  // 12.35 is stored below the tie too
      {INF, false, "\u2014"},
      {-INF, true, "\u2014"},
      {std::nan(""), false, "\u2014"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_num(c.x, c.whole), c.text) << c.x << (c.whole ? " whole" : "");
}

TEST(SummaryNumbers, PctAtNothingBelowOneAndNearAHundred) {
  // A whole of 0 gives 0% instead of a division by zero. A part above zero but under one percent
  // reads <1%, so it can't be mistaken for none. There is no such guard at the top: 995 of 1000 is
  // 99.5 and rounds to 100%. Ties go to the even digit, so 12.5 becomes 12 and 37.5 becomes 38.
  const struct {
    std::uint64_t part, whole;
    const char* text;
  } cases[] = {
      {0, 5, "0%"}, {3, 0, "0%"}, {1, 1000, "<1%"}, {1, 100, "1%"}, {999, 1000, "100%"},
      {995, 1000, "100%"}, {994, 1000, "99%"}, {1, 8, "12%"}, {3, 8, "38%"}, {5, 5, "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(pct(c.part, c.whole), c.text) << c.part << " of " << c.whole;
}

TEST(SummaryCharts, SpreadIsAbsentWithoutTwoFiniteValuesAndAPositiveLargest) {
  // The spread is the largest minus the smallest, divided by the largest: 100, 95, 90 give 10 /
  // 100 = 0.1. It can pass 1, as -4 and 4 give 8 / 4 = 2. Values that are not finite don't count,
  // so 4 with infinity leaves one value and no result.
  const struct {
    std::vector<double> values;
    std::optional<double> spread;
  } cases[] = {
      {{}, std::nullopt},       {{5}, std::nullopt},         {{10, 9}, 0.1},
      {{0, 0}, std::nullopt},   {{-5, -1}, std::nullopt},    {{100, 95, 90}, 0.1},
      {{4, INF}, std::nullopt}, {{-INF, 4}, std::nullopt},   {{1, std::nan("")}, std::nullopt},
      {{-4, 4}, 2.0},
  };
  for (const auto& c : cases) {
    const auto got = spread(c.values);
    // Stops the test if just one side has a value, so both can be dereferenced below once got is
    // known to be set.
    ASSERT_EQ(got.has_value(), c.spread.has_value()) << c.values.size();
    if (got) {
      // Allows a difference in the last bits, since the value comes from a division.
      EXPECT_DOUBLE_EQ(*got, *c.spread);
    }
  }
}

TEST(SummaryCharts, OptionsByKindCountMeasureAndBins) {
  // Pairs of rows sit on either side of a limit. Numbers offer donut and pie at 8 distinct values
  // but not at 9, and dates lose line and area between 200 and 201. A measure takes histogram and
  // box away from numbers, adds waterfall to a category, and gives a unique column charts where it
  // otherwise has none.
  const struct {
    const char* what;
    ColKind kind;
    std::uint64_t distinct;
    bool measure, bins;
    Words words;
  } cases[] = {
      {"bins", ColKind::whole, 500, false, true, {"histogram", "column", "area", "line", "lollipop", "box"}},
      {"number, measure", ColKind::decimal, 5, true, false, {"bar", "lollipop", "column", "line", "area"}},
      {"number, few", ColKind::whole, 8, false, false,
       {"histogram", "column", "area", "line", "box", "donut", "pie", "bar", "lollipop"}},
      {"number, nine", ColKind::whole, 9, false, false, {"histogram", "column", "area", "line", "box", "bar", "lollipop"}},
      {"date, many", ColKind::date, 201, false, false, {"bar", "column", "lollipop"}},
      {"date, 200", ColKind::date, 200, false, false, {"line", "area", "column", "bar", "lollipop"}},
      {"date, few", ColKind::date, 3, false, false, {"line", "area", "column", "bar", "lollipop", "donut", "pie"}},
      {"flag", ColKind::flag, 2, true, false, {"donut", "pie", "bar", "column", "lollipop"}},
      {"category, 8, measure", ColKind::category, 8, true, false,
       {"bar", "lollipop", "column", "donut", "pie", "pareto", "waterfall", "line", "area"}},
      {"category, 2", ColKind::category, 2, false, false, {"bar", "lollipop", "column", "donut", "pie", "line", "area"}},
      {"category, 12", ColKind::category, 12, false, false, {"bar", "lollipop", "column", "pareto", "line", "area"}},
      {"unique, measure", ColKind::unique, 900, true, false, {"bar", "lollipop", "column", "line"}},
      {"unique", ColKind::unique, 900, false, false, {}},
      {"text, few", ColKind::text, 3, false, false, {"bar", "lollipop", "column", "donut", "pie", "pareto", "line"}},
      {"text, many", ColKind::text, 600, true, false, {"bar", "lollipop", "column", "pareto", "line"}},
      {"empty", ColKind::empty, 1, false, false, {}},
  };
  // The vectors are compared in order, so moving a chart within its list fails as well.
  for (const auto& c : cases) EXPECT_EQ(options(c.kind, c.distinct, c.measure, c.bins), c.words) << c.what;
}

TEST(SummaryCharts, WhyForEachChartWord) {
  // The kind decides the sentence for "none", which differs between a unique and an empty column.
  // The spread matters for lollipop, where it is shown times 100 with one decimal and a missing
  // one reads 0.0%. A chart word without a sentence of its own, such as "scatter", gets the same
  // text as "bar".
  const struct {
    const char* chart;
    ColKind kind;
    std::optional<double> spread;
    const char* sentence;
  } cases[] = {
      {"histogram", ColKind::whole, {}, "Numbers spread over a range, so this shows where the values cluster."},
      {"line", ColKind::date, {}, "Ordered sequence, so this shows how the value moves over time."},
      {"area", ColKind::date, {}, "Shows the cumulative volume or trend across the distribution."},
      {"donut", ColKind::flag, {}, "Only a few categories, so this shows how the whole splits up."},
      {"pie", ColKind::flag, {}, "Shows the proportion of each category relative to the whole."},
      {"column", ColKind::text, {}, "Compares values side by side as vertical columns."},
      {"box", ColKind::whole, {}, "Shows the middle half of the values, the median, and how far the tails reach."},
      {"pareto", ColKind::category, {},
       "Ranked largest first, with a running share, so you can see how few of them make up most of the total."},
      {"waterfall", ColKind::category, {}, "Each value adds to or takes from the running total, ending at the whole."},
      {"lollipop", ColKind::category, 0.125,
       "These totals differ by only 12.5%. The scale starts near the lowest value, since a bar from zero would make "
       "them look identical."},
      {"lollipop", ColKind::category, {},
       "These totals differ by only 0.0%. The scale starts near the lowest value, since a bar from zero would make "
       "them look identical."},
      {"lollipop", ColKind::text, 0.0625,  // 6.25 is a tie: to the even digit
       "These totals differ by only 6.2%. The scale starts near the lowest value, since a bar from zero would make "
       "them look identical."},
      {"none", ColKind::unique, {}, "Almost every row has its own value, so there is nothing to group."},
      {"none", ColKind::empty, {}, "This column is empty."},
      {"bar", ColKind::category, {}, "Ranked from largest to smallest."},
      {"scatter", ColKind::category, {}, "Ranked from largest to smallest."},
  };
  for (const auto& c : cases) EXPECT_EQ(why(c.chart, c.kind, c.spread), c.sentence) << c.chart;
}

TEST(SummaryCharts, KindLabels) {
  // The position in this list is cast to ColKind, so the order must follow the enumerators. A kind
  // inserted in the middle shifts the labels after it, and one added at the end goes unchecked
  // until the list grows.
  const Words labels = {"WHOLE NUMBER", "NUMBER", "DATE", "YES / NO", "CATEGORY", "IDENTIFIER", "TEXT", "EMPTY"};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(kind_label(static_cast<ColKind>(i)), labels[i]);
}

// Turns literal pairs into headlines in the given order, which keeps the table rows below short.
std::vector<Headline> facts(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<Headline> out;
  for (const auto& [label, value] : pairs) out.push_back({label, value});
  return out;
}

TEST(SummaryHeadlines, EachKindsFactsWithMissingInputsAndRanges) {
  // Used for the whole column and, copied, for the two variants after it. The average has a
  // fraction, so it reads 1.23M even there, while the maximum of 1234567 keeps its digits.
  engine::Profile numbers;
  numbers.count = 1000;
  numbers.p50 = 15;
  numbers.p25 = 10;
  numbers.p75 = 20;
  numbers.min = -3;
  numbers.max = 1234567;
  numbers.avg = 1234567.5;
  numbers.all_numeric = numbers.all_whole = true;
  // Same values without the whole flag: 15 now reads 15.00 and the maximum 1.23M.
  engine::Profile decimals = numbers;
  decimals.all_whole = false;
  engine::Profile unsure = numbers;  // no quartiles, no median
  // p75 stays set, so one missing quartile is enough to leave out the middle half. The median and
  // average keep their lines and show a dash.
  unsure.p25 = unsure.p50 = std::nullopt;
  unsure.avg = std::nullopt;

  engine::Profile dates;
  dates.count = 10;
  dates.distinct = 7;
  dates.min_text = "2024-01-02";
  dates.max_text = "2024-12-31";
  // Built afresh instead of copied from dates, so both texts keep their defaults and show as
  // dashes.
  engine::Profile no_dates;  // the same counts, no earliest or latest
  no_dates.count = dates.count;
  no_dates.distinct = dates.distinct;

  // One blank in 1000 rows is 99.9% filled, which rounds to 100% although the blank line still
  // says 1.
  engine::Profile counts;
  counts.count = 1000;
  counts.blanks = 1;
  counts.distinct = 3;
  engine::Profile codes;
  codes.count = 50;
  codes.blanks = 2;
  // Equal ends are shown as the single length 8, where the ranged copy shows 6 to 9.
  codes.len_min = codes.len_max = 8;
  engine::Profile ranged = codes;
  ranged.len_min = 6;
  ranged.len_max = 9;
  engine::Profile no_lengths = codes;
  // With one end missing the length line is dropped, though len_max is still known.
  no_lengths.len_min = std::nullopt;
  engine::Profile words = counts;
  words.len_avg = 12.5;  // a tie: to the even digit
  // An unchanged copy without len_avg: the typical length keeps its line with a dash, unlike the
  // length of a unique column.
  engine::Profile no_words = counts;
  // With 3 blanks in 2 rows, rows minus blanks would fall below zero; the share must read 0% while
  // the blank count stays 3.
  engine::Profile odd;  // more blanks than rows reads as none filled
  odd.count = 2;
  odd.blanks = 3;

  const struct {
    const char* what;
    engine::Profile profile;
    ColKind kind;
    std::vector<Headline> facts;
  } cases[] = {
      {"whole", numbers, ColKind::whole,
       facts({{"rows", "1000"}, {"median", "15"}, {"middle half", "10 \u2013 20"}, {"range", "-3 \u2013 1234567"},
              {"average", "1.23M"}})},
      {"decimal", decimals, ColKind::decimal,
       facts({{"rows", "1000"}, {"median", "15.00"}, {"middle half", "10.00 \u2013 20.00"},
              {"range", "-3.00 \u2013 1.23M"}, {"average", "1.23M"}})},
      {"numbers missing", unsure, ColKind::whole,
       facts({{"rows", "1000"}, {"median", "\u2014"}, {"range", "-3 \u2013 1234567"}, {"average", "\u2014"}})},
      {"date", dates, ColKind::date,
       facts({{"rows", "10"}, {"earliest", "2024-01-02"}, {"latest", "2024-12-31"}, {"different dates", "7"}})},
      {"date missing", no_dates, ColKind::date,
       facts({{"rows", "10"}, {"earliest", "\u2014"}, {"latest", "\u2014"}, {"different dates", "7"}})},
      {"flag", counts, ColKind::flag, facts({{"rows", "1000"}, {"different values", "3"}, {"filled in", "100%"}})},
      {"unique", codes, ColKind::unique,
       facts({{"rows", "50"}, {"all different", "yes"}, {"blank", "2"}, {"length", "8"}})},
      {"unique, lengths", ranged, ColKind::unique,
       facts({{"rows", "50"}, {"all different", "yes"}, {"blank", "2"}, {"length", "6 \u2013 9"}})},
      {"unique, no length", no_lengths, ColKind::unique, facts({{"rows", "50"}, {"all different", "yes"}, {"blank", "2"}})},
      {"text", words, ColKind::text,
       facts({{"rows", "1000"}, {"different values", "3"}, {"typical length", "12"}, {"blank", "1"}})},
      {"text, no length", no_words, ColKind::text,
       facts({{"rows", "1000"}, {"different values", "3"}, {"typical length", "\u2014"}, {"blank", "1"}})},
      {"category", counts, ColKind::category,
       facts({{"rows", "1000"}, {"different values", "3"}, {"blank", "1"}, {"filled in", "100%"}})},
      {"empty", odd, ColKind::empty,
       facts({{"rows", "2"}, {"different values", "0"}, {"blank", "3"}, {"filled in", "0%"}})},
  };
  // Compares labels, values and their order at once, so an extra or missing line fails too.
  for (const auto& c : cases) EXPECT_EQ(headlines(c.profile, c.kind), c.facts) << c.what;
}

}  // namespace
}  // namespace zarnu::insight
