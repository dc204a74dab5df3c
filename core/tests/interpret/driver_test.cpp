/*
 * Checks how interpret() turns a typed request into an intent or an error sentence, with choosers
 * whose answers are scripted beforehand. A test passes a request, a schema and a chooser to
 * outcome(), which returns one short string, so intents and errors are compared in the same way.
 * The chooser keeps a record of what it was asked and offered, and tests read it to see that a
 * question was skipped, narrowed to fewer columns or put in the right order. A scripted answer is
 * either text or an index into the list offered at that moment, so it depends on the schema's
 * column order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interpret/interpret.hpp"
#include "nl/schema.hpp"
#include "nl/slots.hpp"
#include "support.hpp"
#include "trace/trace.hpp"

namespace zarnu::nl {
namespace {

using test::compact;
using test::Scripted;

// The second list marks the number columns. Column order matters because scripted answers are
// indices: 6 is Email in the full list, but among the number columns alone 0 is Sales and 1 is
// Quantity.
const Schema sales = Schema::make({"Order Date", "Region", "Product", "Sales", "Quantity", "Customer", "Email"},
                                  {"Sales", "Quantity"})
                         .with_values({{"Region", {"North", "South", "East", "West"}}});

// These texts are compared letter for letter with what the chooser was asked, so rewording a
// question in the driver means changing it here as well.
const std::string action_q = "What should happen to the spreadsheet?";
const std::string op_q = "How should the value be compared?";
const std::string column_q = "Which column does this question refer to?";
const std::string agg_q = "What should be measured?";
const std::string dir_q = "In which order?";
const std::string kind_q = "Which kind of chart?";

// The "error: " prefix keeps a failed request apart from an intent that carries a sentence, such
// as "ask_or_refuse ...", which arrives as a success.
std::string outcome(std::string_view request, const Schema& schema, Chooser& chooser) {
  auto got = interpret(request, schema, chooser);
  return got ? compact(*got) : "error: " + got.error();
}

// Each case sets whether the chooser says it plans, since the same words can end differently:
// "sort by discount" is an error without planning and an ask_or_refuse intent with it.
TEST(InterpretGates, InTheirOrder) {
  const std::string no_discount = "error: " + no_such_column("discount", sales);
  struct Case {
    std::string request;
    bool plans;
    std::string want;
  };
  const Case cases[] = {
      // a missing column: an error without planning; with it a question back, or a hand-over for a spaced name
      {"sort by discount", false, no_discount},
      {"sort by discount", true, "ask_or_refuse " + no_such_column("discount", sales)},
      {"sort by ship date", true, "unsupported"},
      {"export sorted by discount", true, no_discount},
      // off topic: refused by the rules, handed over by a planner that has no action
      {"tell me a joke", false, "refuse off_topic"},
      {"tell me a joke", true, "unsupported"},
      // two kinds of operation: a planner takes them, unless the action is direct
      {"filter sales greater than 500 and sort by quantity", true, "unsupported"},
      {"filter sales greater than 500 and sort by quantity descending", false, "sort Quantity|true"},
      // questions go to the query path
      {"how many orders came from the West", false, "unsupported"},
      {"count rows where region is West", false, "unsupported"},
  };
  for (const Case& c : cases) {
    Scripted chooser(c.plans, {});
    EXPECT_EQ(outcome(c.request, sales, chooser), c.want) << c.request << (c.plans ? " (plans)" : "");
    EXPECT_TRUE(chooser.asked.empty()) << c.request;
    // A request stopped at a gate must not have handed the column list to the chooser yet. The one
    // case left out of this check is the filter and sort without planning, which ends in a real
    // sort intent.
    if (c.want.starts_with("unsupported") || c.want.starts_with("refuse") || c.want.starts_with("ask_or") ||
        c.want.starts_with("error")) {
      EXPECT_EQ(chooser.set_columns_calls, 0u) << c.request;
    }
  }
}

// Mask and filter are two kinds of operation, yet the result is the same with and without
// planning, unlike the filter and sort above, which a planner hands over. The scripted 6 is
// Email's index in the full column list.
TEST(InterpretGates, ADirectActionPassesTheTwoKindsGate) {
  for (bool plans : {true, false}) {
    Scripted chooser(plans, {{column_q, std::size_t{6}}});
    EXPECT_EQ(outcome("mask email and filter region equals West", sales, chooser), "mask Email|email");
  }
}

TEST(InterpretGates, NoColumnsBeforeAnything) {
  Scripted chooser(true, {});
  EXPECT_EQ(outcome("sort by sales", Schema{}, chooser), "error: Open a file first.");
  // The check for an empty schema comes first, before the chooser is even asked whether it plans.
  EXPECT_EQ(chooser.plans_calls, 0u);
}

TEST(InterpretQuestions, NoneWhenTheWordingFillsEverySlot) {
  Scripted chooser(false, {});
  EXPECT_EQ(outcome("sort by sales, highest first", sales, chooser), "sort Sales|true");
  EXPECT_TRUE(chooser.asked.empty());
  EXPECT_EQ(chooser.set_columns_calls, 1u);
  EXPECT_EQ(chooser.columns, col_menu(sales));
}

TEST(InterpretQuestions, OneFreeQuestionForAMissingValue) {
  Scripted inner(false, {{std::string(value_question), std::string("50000")}});
  // Watched owns a copy of inner, so whatever is asked shows up in watched.hits and not in inner's
  // own record.
  trace::Watched watched(std::make_unique<Scripted>(inner));
  EXPECT_EQ(outcome("show sales greater than", sales, watched), "filter Sales|gt|50000");
  ASSERT_EQ(watched.hits.size(), 1u);
  EXPECT_EQ(watched.hits[0], (trace::SlotHit{std::string(value_question), "50000", 0}));
}

TEST(InterpretQuestions, AStoppedChooserEndsTheRequestUnrecorded) {
  Scripted inner(false, {{std::string(value_question), std::string("stopped")}});
  trace::Watched watched(std::make_unique<Scripted>(inner));
  EXPECT_EQ(outcome("show sales greater than", sales, watched), "error: stopped");
  // Only an answer that was really given counts as a hit; the failed one is passed on as the error
  // and leaves no trace.
  EXPECT_TRUE(watched.hits.empty());
}

TEST(InterpretQuestions, AboveAndBelowOfferOnlyNumberColumns) {
  // The index applies to the narrowed list, so 1 means Quantity here, although it would be Region
  // in the full schema.
  Scripted chooser(false, {{column_q, std::size_t{1}}});
  // The hinted text column is not taken for a number comparison.
  EXPECT_EQ(outcome("filter region greater than 5", sales, chooser), "filter Quantity|gt|5");
  ASSERT_EQ(chooser.asked, std::vector<std::string>{column_q});
  EXPECT_EQ(chooser.offered[0], (std::vector<std::string>{"Sales", "Quantity"}));

  Scripted below(false, {{column_q, std::size_t{0}}});
  EXPECT_EQ(outcome("keep rows where product less than 3", sales, below), "filter Sales|lt|3");
  EXPECT_EQ(below.offered.at(0), (std::vector<std::string>{"Sales", "Quantity"}));

  // Without number columns every column is offered.
  const Schema words = Schema::make({"Region", "Product"}, {});
  // The scripted answer goes unused: with no number columns to narrow to, Region is taken straight
  // from the wording and nothing is asked.
  Scripted plain(false, {{column_q, std::size_t{0}}});
  EXPECT_EQ(outcome("filter region greater than 5", words, plain), "filter Region|gt|5");
  EXPECT_TRUE(plain.asked.empty());

  Scripted equals(false, {});
  EXPECT_EQ(outcome("show only rows where region is West", sales, equals), "filter Region|equals|West");
  EXPECT_TRUE(equals.asked.empty());
}

TEST(InterpretQuestions, MenusMapTheirAnswers) {
  struct Case {
    std::vector<Scripted::Answer> script;
    std::string want;
    std::vector<std::string> asked;
  };
  // The request "region" names a column but no action, so the action question always comes first.
  // An index outside the menu is treated differently by each question: action 9 gives unsupported,
  // operator 40 falls back to contains, and column 7 is an error.
  const Case cases[] = {
      {{{action_q, std::size_t{3}}}, "summarize Region", {action_q}},
      {{{action_q, std::size_t{5}}}, "unsupported", {action_q}},
      {{{action_q, std::size_t{9}}}, "unsupported", {action_q}},
      // filter, then "greater": the column list shrinks to the number columns, where index 7 is out of range
      {{{action_q, std::size_t{0}}, {op_q, std::size_t{3}}, {column_q, std::size_t{7}}},
       "error: column out of range",
       {action_q, op_q, column_q}},
      {{{action_q, std::size_t{0}}, {op_q, std::size_t{40}}, {std::string(value_question), std::string("x")}},
       "filter Region|contains|x",
       {action_q, op_q, std::string(value_question)}},
      {{{action_q, std::string("stopped")}}, "error: stopped", {action_q}},
  };
  for (const Case& c : cases) {
    Scripted chooser(false, c.script);
    EXPECT_EQ(outcome("region", sales, chooser), c.want);
    EXPECT_EQ(chooser.asked, c.asked) << c.want;
  }
}

TEST(InterpretQuestions, DirectionAggregateAndKind) {
  Scripted desc(false, {{dir_q, std::size_t{1}}});
  EXPECT_EQ(outcome("sort by region", sales, desc), "sort Region|true");
  // Index 1 means descending; an answer outside the menu, such as 8, falls back to ascending
  // instead of failing.
  Scripted outside(false, {{dir_q, std::size_t{8}}});
  EXPECT_EQ(outcome("sort by region", sales, outside), "sort Region|false");

  // A count needs no measure: only the aggregate and the kind are asked.
  Scripted chart(false, {{action_q, std::size_t{2}}, {agg_q, std::size_t{0}}, {kind_q, std::size_t{2}}});
  EXPECT_EQ(outcome("region", sales, chart), "chart Region|-|count|pie|-");
  EXPECT_EQ(chart.asked, (std::vector<std::string>{action_q, agg_q, kind_q}));
  // A sum asks for its measure among the number columns.
  Scripted sum(false, {{action_q, std::size_t{2}}, {agg_q, std::size_t{1}}, {"Which number column should be totalled or averaged?", std::size_t{1}}, {kind_q, std::size_t{0}}});
  EXPECT_EQ(outcome("region", sales, sum), "chart Region|Quantity|sum|bar|-");
  // Entry 2 is the third question, after the action and the aggregate. Its index 1 therefore picks
  // Quantity from the two number columns.
  EXPECT_EQ(sum.offered[2], (std::vector<std::string>{"Sales", "Quantity"}));
}

// A heatmap needs a second column. With two columns in the schema, the one not named is the only
// candidate and is taken; with three, both Product and Store are left, so the request must name
// one, as "by store" does.
TEST(InterpretSplit, TheOtherColumnOrTheSentence) {
  const Schema two = Schema::make({"Region", "Product"}, {});
  Scripted chooser(false, {{agg_q, std::size_t{0}}});
  EXPECT_EQ(outcome("heatmap of region", two, chooser), "chart Region|-|count|heatmap|Product");

  const Schema three = Schema::make({"Region", "Product", "Store"}, {});
  Scripted again(false, {{agg_q, std::size_t{0}}});
  EXPECT_EQ(outcome("heatmap of region", three, again),
            "error: A heatmap chart compares two columns. Name the second column in your request.");
  Scripted named(false, {{agg_q, std::size_t{0}}});
  EXPECT_EQ(outcome("heatmap of region by store", three, named), "chart Region|-|count|heatmap|Store");
}

// The request names no column to convert. Without a planner this ends in an error that speaks of a
// column; with one, the same failure becomes a hand-over.
TEST(InterpretBuild, ColumnErrorsHandedOverOnlyByAPlanner) {
  Scripted rules(false, {});
  const std::string error = outcome("convert to numbers", sales, rules);
  EXPECT_TRUE(error.starts_with("error: ") && error.find("column") != std::string::npos) << error;
  Scripted planner(true, {});
  EXPECT_EQ(outcome("convert to numbers", sales, planner), "unsupported");
}

// The last field tells whether whole rows are coloured. It needs "row" or "rows" as a word of its
// own: "arrows" contains the letters but leaves it false.
TEST(InterpretHighlight, WholeRowsFromTheWord) {
  Scripted chooser(false, {});
  EXPECT_EQ(outcome("highlight rows where sales over 10", sales, chooser), "highlight Sales|gt|10|red|true");
  EXPECT_EQ(outcome("highlight the row where sales over 10", sales, chooser), "highlight Sales|gt|10|red|true");
  EXPECT_EQ(outcome("highlight arrows where sales over 10", sales, chooser), "highlight Sales|gt|10|red|false");
  // interpret_plain leaves the flag false for the very wording that sets it above, so the row
  // reading is something interpret adds on top.
  auto plain = interpret_plain("highlight rows where sales over 10", sales, chooser);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->get_if<Intent::Highlight>()->row);
}

// A gt filter on 100 would drop the rows where Sales is exactly 100, which "at least" includes, so
// the request is handed over and not narrowed to gt.
TEST(InterpretAtLeast, HandedOverRatherThanMadeStrict) {
  Scripted chooser(false, {});
  EXPECT_EQ(outcome("show rows where sales at least 100", sales, chooser), "unsupported");
  EXPECT_EQ(outcome("highlight rows where sales at least 100", sales, chooser), "unsupported");
  EXPECT_EQ(outcome("show rows where sales more than 100", sales, chooser), "filter Sales|gt|100");
}

}  // namespace
}  // namespace zarnu::nl
