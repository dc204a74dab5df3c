/*
 * Table tests for the path from a typed request to a decision: steps cuts a request into single
 * steps, is_question tells questions from commands, and should_query decides whether a request
 * goes to the query path. The last one weighs the request together with a schema and the hints
 * that with_action builds. The tables hold near misses beside the hits, so a rule made wider or
 * narrower shows up as a changed row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hints/hints.hpp"
#include "interpret/steps.hpp"
#include "nl/build.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {
namespace {

using Steps = std::vector<std::string>;

TEST(Steps, CutAtSeparatorsAndVerbCommas) {
  struct Case {
    std::string request;
    Steps want;
  };
  // The control character is written as a literal of its own because a hex escape takes in as many
  // hex digits as follow, and the "f" of "filter" is one. "sort by name, mask email" stays whole
  // since "mask" does not count as a step verb here, while "filter" after the same comma does cut.
  const Case cases[] = {
      {"sort by date, then filter by region", {"sort by date", "filter by region"}},
      {"Sort by date; Filter by region.", {"Sort by date", "Filter by region"}},
      {"SORT BY A THEN FILTER B", {"SORT BY A", "FILTER B"}},
      {"sort by a, and then filter b", {"sort by a", "filter b"}},
      {"sort by a and then filter b after that hide c", {"sort by a", "filter b", "hide c"}},
      {"sort by a, and also filter b, next hide c", {"sort by a", "filter b", "hide c"}},
      {"sort by a next, filter b, and hide c", {"sort by a", "filter b", "hide c"}},
      {"sort by name then", {"sort by name"}},
      {"sort by a\x01" "filter b", {"sort by a", "filter b"}},
      // ", " cuts only when every part begins with a step verb
      {"sort by name, filter the open rows", {"sort by name", "filter the open rows"}},
      {"remove commas, trim spaces.", {"remove commas", "trim spaces"}},
      {"show name, age and city", {"show name, age and city"}},
      {"sort by name, mask email", {"sort by name, mask email"}},
      // one-word steps are dropped
      {"undo, then sort by name", {"sort by name"}},
      {"undo", {}},
      {"", {}},
      // list numbers go only when white space follows them
      {"1. sort by name\n2. filter rows", {"sort by name", "filter rows"}},
      {"2) sort by name", {"sort by name"}},
      {"10.5 percent off the price", {"10.5 percent off the price"}},
      {"3.hide email now", {"3.hide email now"}},
  };
  // The order of the parts and their letter case are compared too. The streamed request names the
  // failing row, and the loop goes on to the rest.
  for (const Case& c : cases) EXPECT_EQ(steps(c.request), c.want) << c.request;
}

TEST(IsQuestion, OpenersAndTheQuestionMark) {
  struct Case {
    std::string request;
    bool want;
  };
  // Leading blanks and letter case do not matter. "whatever" begins with "what" but is no
  // question, so an opener has to be a whole word, and in "show what sells" the question word
  // comes too late. "total sales?" has no opener and passes by its mark alone.
  const Case cases[] = {
      {"  What is the total?", true}, {"How many rows", true},   {"total sales?", true},
      {"WHICH region sells most", true}, {"list the customers", true}, {"give me the top five", true},
      {"whatever", false},            {"", false},               {"   ", false},
      {"sort by sales", false},       {"show what sells", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_question(c.request), c.want) << c.request;
}

// Sales is named in both lists, and it is the column the chart row below passes as its measure.
const Schema sales = Schema::make({"Region", "Product", "Sales", "Customer"}, {"Sales"});

// The defaults leave kind and measure unset, so a row states just the hints its outcome depends
// on.
hints::Hints with_action(hints::Word action, hints::Word kind = std::nullopt,
                         std::optional<std::string> measure = std::nullopt) {
  hints::Hints h;
  h.action = action;
  h.kind = kind;
  h.measure = std::move(measure);
  return h;
}

TEST(ShouldQuery, ByActionKey) {
  struct Case {
    std::string request;
    hints::Hints hints;
    bool want;
  };
  // The chart rows differ by one thing at a time: "sales by region" is a query with kind "auto",
  // but not with "bar", with no kind, with the measure Sales, or once the request itself asks for
  // a chart. With no action, a comparison such as "sales > 5" is enough for a query, while bare
  // column names are not.
  const std::vector<Case> cases = {
      {"which customers churned", with_action(std::nullopt), true},
      {"rows where sales > 5", with_action(std::nullopt), true},
      {"region and product", with_action(std::nullopt), false},
      {"find acme", with_action("find"), false},
      {"count rows where sales > 3", with_action("filter"), true},
      {"   Count rows in the West", with_action("filter"), true},
      {"which rows are West", with_action("filter"), true},
      {"filter region West", with_action("filter"), false},
      {"sales by region", with_action("chart"), false},
      {"sales by region", with_action("chart", "bar"), false},
      {"make a chart of sales by region", with_action("chart", "auto"), false},
      {"sales by region", with_action("chart", "auto"), true},
      {"sales by region", with_action("chart", "auto", "Sales"), false},
      {"how many customers have no orders", with_action("summarize"), true},
      {"how many customers are missing a region", with_action("summarize"), true},
      {"region", with_action("summarize"), false},
      {"sort by sales?", with_action("sort"), true},
      {"sort by sales", with_action("sort"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(should_query(c.request, sales, c.hints), c.want) << c.request;

  // These keys never go to the query path, question or not.
  for (std::string_view key :
       {"scan",      "tidy",      "rule",        "sql",         "stack",        "batch",        "notes",
        "unmask",    "rename",    "format",      "freeze",      "compare",      "rejects",      "delrows",
        "similar",   "groupby",   "unpivot",     "xsearch",     "quality",      "timeline",     "clear_sort",
        "rogue",     "total",     "fix_rogue",   "highlight",   "splitfile",    "matchfile",    "neardupes",
        "recipe_save", "certificate", "smart_chart", "session_save", "session_open", "recipe_apply"})
    EXPECT_FALSE(should_query("what is the total of sales?", sales, with_action(key))) << key;
  // Every other key follows the question test.
  for (std::string_view key : {"mask", "hide", "export", "undo", "add", "dedupe", "replace", "goto"}) {
    // The same question that the keys above turn down is accepted here, so the key alone makes the
    // difference.
    EXPECT_TRUE(should_query("what is the total of sales?", sales, with_action(key))) << key;
    // Without the opener and the mark the request is no question, and the key keeps it.
    EXPECT_FALSE(should_query("total of sales", sales, with_action(key))) << key;
  }
}

}  // namespace
}  // namespace zarnu::nl
