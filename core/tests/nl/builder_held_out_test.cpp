// Cases worked out by hand from the builder, checker and plan rules before any of them existed.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "nl/build.hpp"
#include "nl/check.hpp"
#include "nl/model_plan.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;
using Values = std::vector<std::string>;
using Built = std::expected<Intent, std::string>;
using Plan = std::expected<std::vector<Intent>, std::string>;

// Price and age are the number columns. Revenue is given only through with_kinds, and the cases
// show the effect: a chart will not total it, but a total will. The column order matters, since
// messages list the columns in it.
Schema held_file() {
  return Schema::make({"Region", "Price", "Revenue", "Signup Date", "Email", "age", "Notes"}, {"Price", "age"})
      .with_kinds({"Signup Date"}, {"Revenue"});
}

std::unexpected<std::string> no(std::string text) {
  return std::unexpected(std::move(text));
}

// The sentence is spelled out and not asked of the schema code, so its wording is tested as well.
// Its list must be kept in step with held_file().
std::unexpected<std::string> no_col(std::string_view name) {
  return no("This file has no \"" + std::string(name) +
            "\" column, so I have not changed anything. The columns are: Region, Price, Revenue, Signup Date, "
            "Email, age, Notes.");
}

// Feeds the builder directly with a key and values, without the checker in front, so kinds the
// checker would refuse can still succeed here.
TEST(BuilderHeldOut, KeysAndValues) {
  struct Case {
    std::string key;
    // Positions count from zero, which shows in the messages: filter with only a column lacks
    // value 1, and tonumber with nothing lacks value 0. Surplus values are ignored where a kind
    // takes none, as with undo.
    Values values;
    Built want;
  };
  // Column names are matched loosely ("Regoin" finds Region), but option words are exact: "DESC",
  // "Full", "CSV", "USD" and "Bar" all fail. Some empty values have defaults: total uses sum and
  // clean uses trim. A fill start of "007" keeps its zeros, while 1.5 or a twenty-digit number
  // becomes empty. A highlight value loses its trailing colour, "50 as Green" leaving "50", and a
  // bare "blue" leaves nothing to match. Unknown tones fall back to red. Counting drops a chart's
  // measure, so a waterfall that counts is turned down.
  const Case cases[] = {
      {"filter", {"price", "gt", "10"}, I::Filter{"Price", "gt", "10"}},
      {"filter", {"Regoin", "equals", "West"}, I::Filter{"Region", "equals", "West"}},
      {"filter", {"Region", "equals", ""}, no("Tell me the value to filter by.")},
      {"filter", {"Region", "equals", " "}, I::Filter{"Region", "equals", " "}},
      {"filter", {"Colour", "equals", "x"}, no_col("Colour")},
      {"filter", {"Region"}, no("missing value 1 for 'filter'")},
      {"sort", {"age", "asc"}, I::Sort{"age", false}},
      {"sort", {"age", "DESC"}, no("I did not understand the sort direction 'DESC'.")},
      {"chart", {"Region", "avg", "Price", "line"}, I::Chart{"Region", "Price", "avg", "line", std::nullopt}},
      {"chart", {"Region", "avg", "Revenue", "bar"}, no("'Revenue' is not a number column, so it cannot be totalled")},
      {"chart", {"Region", "sum", "Weight", "bar"}, no("there is no column called 'Weight'")},
      {"chart", {"Region", "total", "Price", "bar"}, no("I did not understand 'total' as a way to add things up.")},
      {"chart", {"Region", "sum", "Price", "waterfall"}, I::Chart{"Region", "Price", "sum", "waterfall", std::nullopt}},
      {"chart",
       {"Region", "count", "Price", "waterfall"},
       no("A waterfall chart needs a number to chart. Name the amount in your request.")},
      {"chart", {"Region", "sum", "Price", "heatmap", "age"}, I::Chart{"Region", "Price", "sum", "heatmap", "age"}},
      {"chart", {"Region", "sum", "Price", "Bar"}, no("I do not know a 'Bar' chart.")},
      {"chart",
       {"Region", "max", "none", "pie", "none"},
       I::Chart{"Region", std::nullopt, "count", "pie", std::nullopt}},
      {"mask", {"Email", "email"}, I::Mask{"Email", "email"}},
      {"mask", {"Email", "Full"}, no("I do not know the masking style 'Full'.")},
      {"add", {"Signup date", "x"}, no("There is already a column called \"Signup Date\". Choose a different name.")},
      {"add", {"  Margin ", "  Price - 1 "}, I::Add{"Margin", "Price - 1"}},
      {"add", {}, I::Add{"Column 1", "''"}},
      {"find", {"  "}, no("Tell me what to look for.")},
      {"find", {" acme "}, I::Find{"acme"}},
      {"export", {"CSV"}, no("I cannot export as CSV")},
      {"replace", {"n/a", "", ""}, I::Replace{std::nullopt, "n/a", ""}},
      {"replace", {"n/a"}, no("missing value 1 for 'replace'")},
      {"clean",
       {"", "upper"},
       no("Tell me which column to make UPPER CASE, for example \"make UPPER CASE the region column\".")},
      {"clean", {"Notes", ""}, I::Clean{"Notes", "trim"}},
      {"clean", {"Notes", "strip"}, no("I do not know how to \"strip\" a column")},
      {"split", {"Email", "@"}, I::Split{"Email", "@"}},
      {"split", {"Email", ""}, no("Tell me what to split on, such as a comma or a space.")},
      {"fill_down", {"Region", "007"}, I::FillDown{"Region", "007"}},
      {"fill_down", {"Region", "99999999999999999999"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region", " 1.5 "}, I::FillDown{"Region", ""}},
      {"date_format", {"Signup Date", "day_first"}, I::DateFormat{"Signup Date", "%d/%m/%Y"}},
      {"date_format",
       {"Signup Date", "%Q"},
       no("I do not understand %Q in that pattern. Use pieces like %Y for the year, %m for the month and %d for "
          "the day.")},
      {"pivot", {"Region", "", "Price", "sum"}, I::Pivot{"Region", std::nullopt, "Price", "sum"}},
      {"dedupe", {""}, I::Dedupe{}},
      {"dedupe", {"email"}, I::Dedupe{{"Email"}}},
      {"rename", {"age", "  Age Years "}, I::Rename{"age", "Age Years"}},
      {"rename", {" ", "x"}, no("Tell me which column to rename.")},
      {"tonumber", {}, no("missing value 0 for 'tonumber'")},
      {"rogue", {"Price", "true"}, I::Rogue{"Price", true}},
      {"rogue", {}, I::Rogue{"", false}},
      {"total", {"Revenue", "avg"}, I::Total{"Revenue", "avg"}},
      {"total", {"Notes", "sum"}, no("Notes is not a number column, so it cannot be totalled.")},
      {"total", {"Notes", "count"}, I::Total{"Notes", "count"}},
      {"total", {"Price", ""}, I::Total{"Price", "sum"}},
      {"fix_rogue", {" ", "0"}, no("Tell me which column to fix.")},
      {"format", {"Price", "usd"}, I::Format{"Price", "usd"}},
      {"format", {"Price", "USD"}, no("I do not know the number format 'USD'.")},
      {"highlight", {"Price", "lt", "50 as Green", "green"}, I::Highlight{"Price", "lt", "50", "green", false}},
      {"highlight",
       {"Price", "equals", "blue", "blue"},
       no("Tell me which values in Price to highlight, for example \"highlight Price over 100000 in red\".")},
      {"highlight", {"Price", "has", "7", "gold"}, I::Highlight{"Price", "has", "7", "red", false}},
      {"highlight", {"Region", "eq", "West in gray", "gray"}, I::Highlight{"Region", "eq", "West", "red", false}},
      {"rule", {"age", "gt", "120"}, I::Rule{"age", "gt", "120", "age can't be more than 120"}},
      {"rule", {"age", "equals", "1"}, no("I did not understand the rule 'equals'.")},
      {"rule", {"age", "lt", ""}, no("Tell me what the rule allows.")},
      {"rule", {}, no("Tell me which column the rule is about.")},
      {"smart_chart", {"region", "split"}, I::SmartChart{"Region", "", true}},
      {"smart_chart", {"region", "Split"}, I::SmartChart{"Region", "", false}},
      {"redact_cols", {"\t\t"}, I::RedactColumns{}},
      {"notes", {}, I::Open{"notes", ""}},
      {"session_open", {"a.zs"}, I::Open{"session_open", "a.zs"}},
      {"settings", {}, no("I do not know how to do 'settings' yet.")},
      {"refuse", {"x"}, I::Refuse{"off_topic"}},
      {"undo", {"x", "y"}, I::Undo{}},
      {"freeze", {" "}, I::Freeze{""}},
      {"goto", {" 12 "}, I::GoTo{" 12 "}},
  };
  const Schema schema = held_file();
  for (const Case& c : cases) {
    // Names the key and its values in a failure, since many cases share a key and differ in one
    // value.
    SCOPED_TRACE(c.key + " " + testing::PrintToString(c.values));
    const Built got = build(c.key, c.values, schema);
    // Where an intent was wanted, the failure message adds what came back in readable form. The
    // conditional picks the side that exists, because error() may not be read from a result that
    // holds a value.
    if (c.want)
      EXPECT_EQ(got, c.want) << (got ? got->compact() : got.error());
    else
      EXPECT_EQ(got, c.want);
  }
}

// Goes through the checker, which is stricter than the builder: refuse and redact_columns are
// turned down here, although the builder made both intents in the test before.
TEST(BuilderHeldOut, CheckedIntents) {
  const std::string refused = "I will not do that from a sentence: ";
  struct Case {
    Intent in;
    Built want;
  };
  // Besides mending names, the checker normalises some values: a fill start of "+" becomes empty,
  // and a chart without a measure counts whatever aggregate it named. Others pass as they are,
  // such as the pivot's "banana" and the go-to text "x". A refused "settings" panel gets the
  // sentence refusal, not the builder's own "do not know how" message.
  const Case cases[] = {
      {I::Sort{"PRICE", true}, I::Sort{"Price", true}},
      {I::Rogue{"price", false}, I::Rogue{"Price", false}},
      {I::Chart{"region", std::nullopt, "sum", "bar", std::nullopt},
       I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {I::Unmask{"Email"}, no(refused + R"({"action":"unmask","col":"Email"})")},
      {I::Open{"settings", ""}, no(refused + R"({"action":"open","what":"settings","value":""})")},
      {I::Pivot{"regon", std::nullopt, "price", "banana"}, I::Pivot{"Region", std::nullopt, "Price", "banana"}},
      {I::Pivot{std::nullopt, "Weight", std::nullopt, "sum"}, no_col("Weight")},
      {I::SmartChart{"auto", "Revenue", false}, I::SmartChart{"", "Revenue", false}},
      {I::Dedupe{{"age", "AGE"}}, I::Dedupe{{"age", "age"}}},
      {I::Highlight{"price", "gt", "5", "warn", true}, I::Highlight{"Price", "gt", "5", "yellow", false}},
      {I::Replace{std::nullopt, "x", "y"}, I::Replace{std::nullopt, "x", "y"}},
      {I::RedactColumns{{"Email"}}, no(refused + R"({"action":"redact_columns","cols":["Email"]})")},
      {I::Refuse{"off_topic"}, no(refused + R"({"action":"refuse","reason":"off_topic"})")},
      {I::Tidy{}, I::Tidy{}},
      {I::FillDown{"", "+"}, I::FillDown{"", ""}},
      {I::GoTo{"x"}, I::GoTo{"x"}},
  };
  const Schema schema = held_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.compact());
    EXPECT_EQ(check(c.in, schema), c.want);
  }
}

// Covers the whole path from a model's reply text to checked intents: finding the marker, reading
// one JSON action per line, then checking each against the schema.
TEST(BuilderHeldOut, ModelReplies) {
  // Shared by several kinds of broken step: an unknown action, a missing member, and two actions
  // on one line.
  const std::string follow = "I could not follow my own plan for that. Try saying it another way.";
  struct Case {
    std::string reply;
    // Either the full list of steps or a single message. The type has no room for a partly
    // accepted plan.
    Plan want;
  };
  // Leading white space before "-- DO" is allowed, but lower case, a missing space or text ahead
  // of it means "not a plan". An action may follow on the marker's own line. "-- DONE" starts with
  // the marker, so it fails as a step and not as a plan. A reply with only blank lines after the
  // marker, carriage returns included, has its own message. A step that parses but is refused,
  // such as hide, passes on the checker's message unchanged.
  const Case cases[] = {
      {"-- DO\n{\"action\":\"sort\",\"col\":\"price\",\"desc\":true}\n{\"action\":\"undo\"}",
       std::vector<Intent>{I::Sort{"Price", true}, I::Undo{}}},
      {"\t-- DO {\"action\":\"undo\"}", std::vector<Intent>{I::Undo{}}},
      {"-- do\n{\"action\":\"undo\"}", no("not a plan")},
      {"Sure!\n-- DO\n{\"action\":\"undo\"}", no("not a plan")},
      {"--DO\n{\"action\":\"undo\"}", no("not a plan")},
      {"-- DO\r\n\r\n   \r\n", no("I could not work out what to change. Try saying it another way.")},
      {"-- DO\n{\"action\":\"undo\"} {\"action\":\"redo\"}", no(follow)},
      {"-- DO\n{\"action\":\"hide\",\"col\":\"Notes\"}",
       no("I will not do that from a sentence: {\"action\":\"hide\",\"col\":\"Notes\"}")},
      {"-- DO\n{\"action\":\"filter\",\"col\":\"Weight\",\"op\":\"gt\",\"value\":\"1\"}", no_col("Weight")},
      {"-- DO\n{\"action\":\"sort\",\"col\":\"price\"}", no(follow)},
      {"-- DONE", no(follow)},
      {"-- DO\n{\"action\":\"fly\"}", no(follow)},
  };
  // The same columns as in the other tests, so "price" in a reply must come back as "Price" and an
  // unknown "Weight" must list them all.
  const Schema schema = held_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(parse_plan(c.reply, schema), c.want);
  }
}

}  // namespace
}  // namespace zarnu::nl
