/*
 * Checks how a chart is chosen from a request, the facts about a file's columns and the statistics
 * measured between them. The work has two stages that must agree: needs lists the column pairs
 * whose statistics a request will read, and choose turns the measured values into a chart with its
 * sentence, or into nothing. With no column named, choose weighs effects, links and trends against
 * each other. The later tests take the builders, the word lists and the strength formula on their
 * own, mostly at the values where a result flips.
 */
#include "chartpick/choice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarnu::chartpick {
namespace {

using std::nullopt;

// Two measures, one date and three categories with their distinct counts. The counts matter:
// region and product are small enough to be a partner for another column, while city with 20
// values is over the limit of 12.
Facts facts() {
  return {{"amount", "unit_price"}, {"day"}, {{"region", 4}, {"product", 8}, {"city", 20}}};
}

TEST(ChartChoice, EveryRowOfTheTableOfNamedRequests) {
  struct Case {
    const char* what;
    Request rq;
    Statistics st;
    std::optional<ChartPick> want;
  };
  // The statistics are given as effects, links, trends. An effect's pair starts with the measure
  // and a trend's with the date. In the tie at 0.2, region beats product because the facts list it
  // first, although product sorts first by name. Product's 8 values still give stacked columns
  // when a measure is named, but a heatmap when rows are counted.
  const std::vector<Case> cases = {
      {"column, measure and split: the column's partner splits it",
       {"region", "amount", true},
       {{}, {{{"region", "product"}, 0.4}}, {}},
       ChartPick{"region", "amount", "sum", "stacked-column", "product",
                 "product is the column most closely linked to region (strength 0.40)."}},
      {"a measure split: the category that explains it",
       {"amount", nullopt, true},
       {{{{"amount", "region"}, 0.2}, {{"amount", "product"}, 0.2}, {{"amount", "city"}, 0.1}}, {}, {}},
       ChartPick{"region", "amount", "sum", "column", nullopt,
                 "region explains 20% of the differences in amount, more than any other column."}},
      {"a measure alone: its histogram",
       {"unit_price", nullopt, false},
       {},
       ChartPick{"unit_price", nullopt, "count", "histogram", nullopt,
                 "unit_price is a number, so this shows where its values cluster."}},
      {"a date and a measure: the measure's line",
       {"day", "unit_price", false},
       {},
       ChartPick{"day", "unit_price", "avg", "line", nullopt, "unit_price moves most clearly over day."}},
      {"a date alone: the measure of the steadiest trend",
       {"day", nullopt, false},
       {{}, {}, {{{"day", "amount"}, 0.5}, {{"day", "unit_price"}, 0.7}}},
       ChartPick{"day", "unit_price", "avg", "line", nullopt, "unit_price moves most clearly over day."}},
      {"a date, split or not, with no trend of 0.3: rows counted",
       {"day", nullopt, true},
       {{}, {}, {{{"day", "amount"}, 0.29}, {{"day", "unit_price"}, 0.1}}},
       ChartPick{"day", nullopt, "count", "line", nullopt, "How many rows fall on each day."}},
      {"a category and an averaged measure",
       {"region", "unit_price", false},
       {},
       ChartPick{"region", "unit_price", "avg", "bar", nullopt, "average unit_price for each region."}},
      {"a category and a summed measure",
       {"city", "amount", false},
       {},
       ChartPick{"city", "amount", "sum", "bar", nullopt, "total amount for each city."}},
      {"a category split: its weak partner",
       {"region", nullopt, true},
       {{}, {{{"region", "product"}, 0.05}}, {}},
       ChartPick{"region", nullopt, "count", "heatmap", "product",
                 "No two columns are strongly linked in this file. region and product are the closest pair, and only "
                 "weakly."}},
      {"a category of few values: its donut",
       {"region", nullopt, false},
       {},
       ChartPick{"region", nullopt, "count", "donut", nullopt,
                 "region has only 4 values, so this shows how the whole splits up."}},
      {"a category of many values: its bars",
       {"city", nullopt, false},
       {},
       ChartPick{"city", nullopt, "count", "bar", nullopt, "How many rows each city has, largest first."}},
      {"a column that is no category counts as 30 values",
       {"notes", nullopt, false},
       {},
       ChartPick{"notes", nullopt, "count", "bar", nullopt, "How many rows each notes has, largest first."}},
      {"a measure without a column: no threshold applies",
       {nullopt, "amount", false},
       {{{{"amount", "region"}, 0.01}, {{"amount", "product"}, 0.03}, {{"amount", "city"}, 0.02}}, {}, {}},
       ChartPick{"product", "amount", "sum", "column", nullopt,
                 "Nothing in this file changes amount much. product makes the most difference, and it explains only "
                 "3%."}},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(c.rq, facts(), c.st), c.want) << c.what;
}

TEST(ChartChoice, SearchesThatFindNothingGiveNoChart) {
  // With no categories there is nothing to split by and nothing to explain a measure, so each
  // search comes back empty rather than falling back to a plainer chart.
  const Facts none{{"amount"}, {"day"}, {}};
  const Facts wide{{"amount"}, {}, {{"region", 4}, {"city", 20}}};
  EXPECT_EQ(choose({"region", "amount", true}, none, {}), nullopt);
  EXPECT_EQ(choose({"amount", nullopt, true}, none, {}), nullopt);
  EXPECT_EQ(choose({"region", nullopt, true}, none, {}), nullopt);
  EXPECT_EQ(choose({nullopt, "amount", false}, none, {}), nullopt);
  // A partner has at most 12 values and is not the column itself.
  EXPECT_EQ(choose({"region", nullopt, true}, wide, {}), nullopt);
  // No measures: a date has no trend to find.
  EXPECT_EQ(choose({"day", nullopt, false}, {{}, {"day"}, {}}, {})->why, "How many rows fall on each day.");
}

// If needs left out a pair that choose reads, that statistic would be absent when the choice is
// made, so the lists are compared whole and in order.
TEST(ChartChoice, EachRequestAsksForTheStatisticsItReads) {
  EXPECT_EQ(needs({"region", "amount", true}, facts()), (Needs{{}, {{"region", "product"}}, {}}));
  // The limit of 12 values does not apply to effects: city is asked for here, although it is not
  // asked for as region's partner above.
  EXPECT_EQ(needs({"amount", nullopt, true}, facts()),
            (Needs{{{"amount", "region"}, {"amount", "product"}, {"amount", "city"}}, {}, {}}));
  // A date ignores the split and asks for a trend with each measure, the same pairs as without it.
  EXPECT_EQ(needs({"day", nullopt, true}, facts()), (Needs{{}, {}, {{"day", "amount"}, {"day", "unit_price"}}}));
  // The limit binds the partner, not the column asked about: city has 20 values and is still
  // paired with region and product.
  EXPECT_EQ(needs({"city", nullopt, true}, facts()), (Needs{{}, {{"city", "region"}, {"city", "product"}}, {}}));
  // These requests already fix the chart or its measure, so no statistic has to be computed for
  // them.
  for (const Request& plain : {Request{"amount", nullopt, false}, Request{"day", "amount", false},
                               Request{"region", "amount", false}, Request{"region", nullopt, false}})
    EXPECT_EQ(needs(plain, facts()), Needs{}) << *plain.column;

  // The automatic choice: four measures' effects, two dates by three measures, pairs of at most 12 values.
  const Facts many{{"m1", "m2", "m3", "m4", "m5"}, {"d1", "d2", "d3"}, {{"a", 2}, {"b", 13}, {"c", 12}, {"d", 3}}};
  // Four measures by four categories make 16 effects, ending with m4 and d, so m5 is cut. Trends
  // stop at d2 and m3. Category b, with 13 values, has effects but no links, while c with exactly
  // 12 keeps its links.
  const Needs all = needs({}, many);
  EXPECT_EQ(all.effects.size(), 16u);
  EXPECT_EQ(all.effects.back(), (Pair{"m4", "d"}));
  EXPECT_EQ(all.trends, (std::vector<Pair>{{"d1", "m1"}, {"d1", "m2"}, {"d1", "m3"}, {"d2", "m1"}, {"d2", "m2"},
                                           {"d2", "m3"}}));
  EXPECT_EQ(all.links, (std::vector<Pair>{{"a", "c"}, {"a", "d"}, {"c", "d"}}));
}

TEST(ChartChoice, TheAutomaticChoiceTakesTheBestScoreAndFallsBackNearestSix) {
  const Facts f{{"amount", "unit_price"}, {"day"}, {{"region", 4}, {"product", 8}}};
  // Fills in the effects of both measures but leaves product at 0, so a case varies only what
  // region explains.
  auto effects = [](double a, double b) {
    return std::map<Pair, double>{{{"amount", "region"}, a}, {{"amount", "product"}, 0}, {{"unit_price", "region"}, b},
                                  {{"unit_price", "product"}, 0}};
  };
  struct Case {
    const char* what;
    Statistics st;
    std::string col, kind;
    std::optional<std::string> measure;
  };
  // Scores are weighted: an effect by 1.1, a link by 0.9, a trend by 0.8. The trend of 0.45 scores
  // 0.36 and beats 0.33; the link of 0.2 scores 0.18 and beats 0.11. The last case sits just under
  // the floors of 0.05, 0.1 and 0.3, and its NaN must not win either. Region and product are then
  // both two away from six values, and region comes first.
  const std::vector<Case> cases = {
      // 0.3 × 1.1 = 0.33 against 0.4 × 0.8 = 0.32 and 0.36 × 0.9 = 0.324.
      {"an effect outscores a trend and a link", {effects(0.3, 0), {{{"region", "product"}, 0.36}}, {{{"day", "amount"}, 0.4}}},
       "region", "column", "amount"},
      {"a trend outscores a smaller effect", {effects(0.3, 0), {}, {{{"day", "unit_price"}, 0.45}}}, "day", "line", "unit_price"},
      {"a link outscores a smaller effect", {effects(0.1, 0), {{{"region", "product"}, 0.2}}, {}}, "region", "heatmap", nullopt},
      {"equal scores keep the order of collection", {effects(0.2, 0.2), {}, {}}, "region", "column", "amount"},
      {"the later of two only when strictly better", {effects(0.2, 0.21), {}, {}}, "region", "column", "unit_price"},
      {"below every floor: the category nearest six values",
       {effects(0.049, std::numeric_limits<double>::quiet_NaN()), {{{"region", "product"}, 0.099}}, {{{"day", "amount"}, 0.299}}},
       "region", "donut", nullopt},
  };
  for (const Case& c : cases) {
    auto got = choose({}, f, c.st);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->col, c.col) << c.what;
    EXPECT_EQ(got->kind, c.kind) << c.what;
    EXPECT_EQ(got->measure, c.measure) << c.what;
  }
  // Statistics that are absent altogether count as nothing found, so the choice still reaches its
  // fallback.
  EXPECT_EQ(choose({}, f, {})->why,
            "Nothing in this file stands out strongly, so this shows how the rows split by region.");
  // |4 − 6| = |8 − 6|: the first; 9 is nearer than 2 and shows as bars.
  EXPECT_EQ(choose({}, {{}, {}, {{"a", 10}, {"b", 4}, {"c", 8}}}, {})->col, "b");
  EXPECT_EQ(*choose({}, {{}, {}, {{"a", 2}, {"b", 9}}}, {}),
            (ChartPick{"b", nullopt, "count", "bar", nullopt,
                       "Nothing in this file stands out strongly, so this shows how the rows split by b."}));
  // The fallback needs a category. A measure and a date without statistics leave nothing to draw.
  EXPECT_EQ(choose({}, {{"amount"}, {"day"}, {}}, {}), nullopt);
}

TEST(ChartBuilders, KindsSentencesAndWords) {
  EXPECT_EQ(measure_chart("region", 12, "unit_price", 0.05),
            (ChartPick{"region", "unit_price", "avg", "column", nullopt,
                       "region explains 5% of the differences in unit_price, more than any other column."}));
  // Twelve values still give upright columns and thirteen turn to bars. The share is rounded half
  // up in the sentence, 12.5% becoming 13%.
  EXPECT_EQ(measure_chart("store", 13, "total_cost", 0.125).kind, "bar");
  EXPECT_EQ(measure_chart("store", 13, "total_cost", 0.125).agg, "sum");
  EXPECT_EQ(measure_chart("store", 13, "total_cost", 0.125).why,
            "store explains 13% of the differences in total_cost, more than any other column.");
  // Below 5% the sentence changes to the weak form; 0.05 itself, above, still gets the strong one.
  EXPECT_EQ(measure_chart("store", 3, "x", 0.0349).why,
            "Nothing in this file changes x much. store makes the most difference, and it explains only 3%.");

  EXPECT_EQ(pair_chart("a", "b", 8, 6, 0.1),
            (ChartPick{"a", nullopt, "count", "stacked-column", "b",
                       "a and b go together more than any other pair of columns (strength 0.10 on a 0 to 1 scale)."}));
  // Stacked columns need at most 8 values on the first side and at most 6 on the second; one more
  // on either side gives a heatmap.
  EXPECT_EQ(pair_chart("a", "b", 9, 6, 0.5).kind, "heatmap");
  EXPECT_EQ(pair_chart("a", "b", 8, 7, 0.5).kind, "heatmap");
  // The floor is tested on the raw strength: 0.0999 would print as 0.10 but still counts as weak.
  EXPECT_EQ(pair_chart("a", "b", 2, 2, 0.0999).why,
            "No two columns are strongly linked in this file. a and b are the closest pair, and only weakly.");

  // Case does not matter, but the underscore does: on_hand is summed and onhand is averaged. A
  // name with no known word, even an empty one, is averaged.
  const std::vector<std::pair<const char*, const char*>> words = {
      {"unit_price", "avg"}, {"total_cost", "sum"}, {"Revenue", "sum"}, {"QTY_sold", "sum"}, {"on_hand", "sum"},
      {"onhand", "avg"},     {"MRR", "sum"},        {"kWh_used", "sum"}, {"price", "avg"},   {"", "avg"}};
  for (const auto& [name, agg] : words) EXPECT_EQ(agg_for(name), agg) << name;
  EXPECT_EQ(distinct_of(facts().categories, "product"), 8u);
  // A name that is not among the categories counts as 30 values, which puts it on the many-valued
  // side wherever a chart depends on the count.
  EXPECT_EQ(distinct_of(facts().categories, "amount"), 30u);
}

// The arguments are χ², the number of pairs and the distinct values on each side. For the diagonal
// table, φ² = 1 loses 1/99, and the corrected size less one is also 1 − 1/99, so the ratio stays
// exactly 1. With χ² = 0.5 of 80, φ² = 0.00625 is below the 1/79 taken off, and the result is held
// at 0.
TEST(ChartBuilders, StrengthIsTheBiasCorrectedCramersV) {
  // A 2 × 2 table of 100 pairs on the diagonal: χ² = n, V = 1.
  EXPECT_DOUBLE_EQ(strength(100, 100, 2, 2), 1.0);
  // 30/10/10/30 of 80: χ² = 20, φ² = 0.25; (0.25 − 1/79) / (1 − 1/79), rooted.
  EXPECT_NEAR(strength(20, 80, 2, 2), std::sqrt((0.25 - 1.0 / 79) / (1 - 1.0 / 79)), 1e-12);
  // The same value as a plain number, so the result does not rest on the formula written out above
  // alone.
  EXPECT_NEAR(strength(20, 80, 2, 2), 0.490291, 1e-6);
  // Association no larger than chance reads 0.
  EXPECT_EQ(strength(0.5, 80, 2, 2), 0.0);
  // Too little to say: missing values, one value on a side, one pair, or a corrected size at or below 0.
  EXPECT_EQ(strength(nullopt, 80, 2, 2), 0.0);
  EXPECT_EQ(strength(20, nullopt, 2, 2), 0.0);
  // One value on a side leaves a corrected size less one of 0, which would be the divisor; the
  // answer is 0 instead.
  EXPECT_EQ(strength(20, 80, 1, 2), 0.0);
  EXPECT_EQ(strength(20, 80, 2, 1), 0.0);
  // With a single pair, n − 1 is 0, and the bias terms divide by it.
  EXPECT_EQ(strength(20, 1, 2, 2), 0.0);
  EXPECT_EQ(strength(3, 3, 3, 3), 0.0);  // k' = 3 − 4/2 − 1 = 0
}

}  // namespace
}  // namespace zarnu::chartpick
