/*
 * Checks the helpers that read a request in the light of what came before it: an earlier question,
 * a chart on screen, or a plan of intents. value_followup rewrites the earlier question around a
 * new value, chart_followup changes the kind of the shown chart, and copy_into_new merges two
 * planned steps into one. Much of the tables is about when they must hold back, since a wrong
 * match would replace a request that should be read on its own terms.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interpret/followup.hpp"
#include "nl/schema.hpp"
#include "support.hpp"

namespace zarnu::nl {
namespace {

// The old question must hold exactly one known value, and the new one must be known too. Matching
// ignores case and takes whole words: "Californians" stays while "CALIFORNIA" is replaced, and
// "texas" comes out in the schema's spelling, "Texas". Two known values, none, or a previous
// question with a non-ASCII letter give no rewrite.
TEST(ValueFollowup, PutsTheNewValueInPlaceOfTheOnlyOldOne) {
  const Schema orders = Schema::make({"State", "Product", "Amount"}, {"Amount"})
                            .with_values({{"State", {"California", "Texas", "Nevada"}}});
  struct Case {
    std::string request, previous;
    std::optional<std::string> want;
  };
  const std::string asked = "how many orders came from California";
  const Case cases[] = {
      {"What about Texas?", asked, "how many orders came from Texas"},
      {"how about texas", asked, "how many orders came from Texas"},
      {"and Texas", asked, "how many orders came from Texas"},
      {"  SAME FOR Texas. ", asked, "how many orders came from Texas"},
      {"so what about Texas", asked, std::nullopt},
      {"what about Mars", asked, std::nullopt},
      {"what about Texas", "orders from California or Nevada", std::nullopt},
      {"what about Texas", "how many orders", std::nullopt},
      {"what about Texas", "Californians who ordered in CALIFORNIA today", "Californians who ordered in Texas today"},
      {"what about Texas", "how many orders came from California caf\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(value_followup(c.request, c.previous, orders), c.want) << c.request;
}

const Schema shop = Schema::make({"Region", "Product", "Sales"}, {"Sales"});

// chart_followup has three results, nested as an optional around an expected: empty when the
// request is no chart follow-up, an error sentence when the new kind cannot be drawn, or the new
// chart. Hence the double dereference.
std::string chart_outcome(std::string_view request, const ChartReq& shown) {
  const auto got = chart_followup(request, shop, shown);
  if (!got) return "none";
  return *got ? test::compact(**got) : "error: " + got->error();
}

// Column, measure and aggregate carry over. The second column is kept for a heatmap and dropped
// for a pie. A kind whose needs the shown chart cannot meet is an error, whereas "auto", extra
// words or a bare "pie" are not follow-ups at all.
TEST(ChartFollowup, ChangesOnlyTheKind) {
  const ChartReq bar{"Region", "Sales", "sum", "bar", std::nullopt};
  const ChartReq split{"Region", "Sales", "sum", "stacked-bar", "Product"};
  const ChartReq count{"Region", std::nullopt, "count", "bar", std::nullopt};
  struct Case {
    std::string request;
    ChartReq shown;
    std::string want;
  };
  const Case cases[] = {
      {"make it a pie", bar, "chart Region|Sales|sum|pie|-"},
      {"turn that into a line chart", bar, "chart Region|Sales|sum|line|-"},
      {"make it a heatmap", split, "chart Region|Sales|sum|heatmap|Product"},
      {"make it a pie", split, "chart Region|Sales|sum|pie|-"},
      {"make it a heatmap", bar,
       "error: A heatmap chart compares two columns. Name the second column in your request."},
      {"make it a waterfall", count,
       "error: A waterfall chart needs a number to chart. Name the amount in your request."},
      {"make it a waterfall", bar, "chart Region|Sales|sum|waterfall|-"},
      {"make it auto", bar, "none"},
      {"show it as a pie by region", bar, "none"},
      {"pie", bar, "none"},
      // the shown chart no longer fits the file
      {"make it a pie", {"Store", "Sales", "sum", "bar", std::nullopt}, "none"},
      {"make it a pie", {"Region", "Sales", "total", "bar", std::nullopt}, "none"},
      {"make it a pie", {"Region", "Product", "sum", "bar", std::nullopt}, "none"},
      {"make it a pie", {"Region", "Sales", "sum", "bar", "Region"}, "none"},
      {"make it a pie", {"Region", "Sales", "sum", "bar", "Store"}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(chart_outcome(c.request, c.shown), c.want) << c.request;
}

// Merging needs both the word "copy" in the request and a plan where an empty new column is
// directly followed by a replace in another, named column.
TEST(CopyIntoNew, AnEmptyColumnThenAReplaceBecomesOneComputedColumn) {
  using I = Intent;
  const std::vector<Intent> plan = {I::Add{"clean name", "''"}, I::Replace{"name", "Mr", ""}};
  EXPECT_EQ(copy_into_new(plan, "Copy name into a new column without the Mr"),
            (std::vector<Intent>{I::Add{"clean name", R"(replace("name", 'Mr', ''))"}}));
  // Quotes are doubled inside the expression: the column na"me becomes "na""me" and the text O'
  // becomes 'O'''. Steps after the merged pair, here the undo, stay in place.
  EXPECT_EQ(copy_into_new({I::Add{"n", "''"}, I::Replace{"na\"me", "O'", "x'y"}, I::Undo{}}, "copy it"),
            (std::vector<Intent>{I::Add{"n", R"(replace("na""me", 'O''', 'x''y'))"}, I::Undo{}}));

  const std::vector<std::vector<Intent>> kept = {
      {I::Add{"clean name", "''"}, I::Replace{"name", "Mr", ""}},             // said without copying
      {I::Add{"clean name", "'x'"}, I::Replace{"name", "Mr", ""}},            // not an empty column
      {I::Add{"clean name", "''"}, I::Replace{"clean name", "Mr", ""}},       // replaces in the new column
      {I::Add{"clean name", "''"}, I::Replace{std::nullopt, "Mr", ""}},       // replaces everywhere
      {I::Add{"clean name", "''"}, I::Undo{}, I::Replace{"name", "Mr", ""}},  // not right after the add
  };
  // This is the plan that merges above; only the wording differs, "move" in place of "copy".
  EXPECT_EQ(copy_into_new(kept[0], "move name into a new column"), kept[0]);
  // These requests do say "copy", so it is the shape of the plan alone that must prevent the
  // merge.
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(copy_into_new(kept[i], "copy name"), kept[i]) << i;
}

}  // namespace
}  // namespace zarnu::nl
