/*
 * Checks the small text readers that judge a request before anything acts on it: whether it
 * concerns the table, how many kinds of action it asks for, whether it picks rows, wants a number
 * or carries a condition, what it says about duplicates, and which mask mode fits a column name.
 * Each test walks its own table of inputs and expected answers and streams the input into the
 * failure message, so a failing row names itself. The topic check takes a schema and Hints, the
 * kind count takes Hints, and the other readers work from the text alone.
 */
#include "hints/classify.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zarnu::hints {
namespace {

// Customer is the column that matters to the topic rows: "which customers" is on topic through it,
// while no request below names Price or Region.
nl::Schema shop() {
  return nl::Schema::make({"Customer", "Price", "Region"}, {"Price"});
}

TEST(ReadersClassify, OnTopic) {
  struct Case {
    std::string_view request;
    bool want;
  };
  const Case cases[] = {
      {"what is the average", true},                                    // an aggregate word
      {"delete blank rows", true},                                      // topic words
      {"tell me a joke", false},     {"which customers", true},         // a column, through its plural
      {"the biggest one", true},                                        // a superlative
      {"count the cells", true},     {"what is in the cellar", false},  // topic words are whole runs
      {"Dataset, please", true},     {"how are you", false},           {"", false},
  };
  // The Hints are empty here, so a true has to come from the words or the columns.
  for (const auto& c : cases) EXPECT_EQ(on_topic(c.request, shop(), {}), c.want) << c.request;

  // Any one of these hints puts a request on topic.
  const auto hinted = [](auto set) {
    // The joke request is off topic in the table above, so a true result can only come from the
    // one field the lambda sets.
    Hints h;
    set(h);
    return on_topic("tell me a joke", shop(), h);
  };
  EXPECT_TRUE(hinted([](Hints& h) { h.action = "undo"; }));
  EXPECT_TRUE(hinted([](Hints& h) { h.agg = "sum"; }));
  EXPECT_TRUE(hinted([](Hints& h) { h.op = "gt"; }));
  EXPECT_TRUE(hinted([](Hints& h) { h.dir = "asc"; }));
  EXPECT_TRUE(hinted([](Hints& h) { h.kind = "pie"; }));
  EXPECT_TRUE(hinted([](Hints& h) { h.mode = "hash"; }));
  // A value is the exception: on its own it does not make a request concern the table.
  EXPECT_FALSE(hinted([](Hints& h) { h.value = "West"; }));
}

TEST(ReadersClassify, KindsOfRequest) {
  // An empty argument leaves its field as Hints made it, so a row sets just what it names.
  const auto with = [](std::string_view action, std::string_view op = {}, bool expr = false) {
    Hints h;
    if (!action.empty()) h.action = action;
    if (!op.empty()) h.op = op;
    if (expr) h.expr = "1";
    return h;
  };
  struct Case {
    std::string_view request;
    Hints hints;
    std::size_t want;
  };
  // Several rows form pairs that differ in one detail. "show the bad ones" is one kind and adding
  // "only" makes it two; "highlight anyone over 10" is one, "highlight everyone except Ana" is
  // two.
  const Case cases[] = {
      {"band the ages into groups", {}, 2},
      {"mark it red if over 10 otherwise green", {}, 2},
      {"split ages into bands", {}, 2},
      {"add a column price times 2 and sort it", with("add", {}, true), 1},
      {"chart this and sort it", with("smart_chart"), 1},
      {"tidy it and freeze", with("tidy"), 1},
      {"price can't be negative, highlight it", with("rule"), 1},
      {"add a column and sort it", with("add"), 1},  // no expression: counted term by term
      {"sort by price and highlight the top 5 in red", {}, 2},
      {"sort by price", with("sort"), 1},
      {"price over 10", with("filter", "gt"), 1},
      {"highlight price over 10", with("highlight", "gt"), 1},
      {"highlight everyone except Ana", with("highlight"), 2},
      {"highlight anyone over 10", with("highlight"), 1},
      {"anyone over 10", {}, 1},
      {"show the bad ones only", with("rogue", "bad"), 2},
      {"show the bad ones", with("rogue", "bad"), 1},
      {"add a total row underneath", with("total"), 1},
      {"freeze it and pin the header", with("freeze"), 1},
      // To-number and number formats are one kind at most.
      {"show them as numbers", {}, 1},
      {"show them as numbers as percent", {}, 1},
      {"show them as percent", {}, 1},
      {"in euros", {}, 1},
      {"undo", with("undo"), 1},
      {"hello", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds_of_request(c.request, c.hints), c.want) << c.request;
}

TEST(ReadersClassify, RowsNumbersAndConditions) {
  struct Case {
    std::string_view request;
    // The three answers are independent: "price at most 5" is both a number and a condition,
    // "thatcher" is none of the three.
    bool picks, number, condition;
  };
  // "top row" picks rows and the plural "top rows" does not, though both count as asking for a
  // number.
  const Case cases[] = {
      {"who are the top earners", true, true, false},
      {"top rows", false, true, false},
      {"top row", true, true, false},
      {"the most senior employee", true, true, false},
      {"what is the average price", false, true, false},
      {"How many orders", false, true, false},
      {"customers that churned", false, false, true},
      {"that one", false, false, true},
      {"thatcher", false, false, false},
      {"names ending with x", false, false, false},
      {"names that ends with x", false, false, true},
      {"price at most 5", false, true, true},  // "most" is a superlative too
      {"WHERE is it", false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picks_rows(c.request), c.picks) << c.request;
    EXPECT_EQ(asks_for_a_number(c.request), c.number) << c.request;
    EXPECT_EQ(has_condition(c.request), c.condition) << c.request;
  }
}

TEST(ReadersClassify, Duplicates) {
  struct Case {
    std::string_view request;
    bool sees;
    // Empty when the request asks nothing about duplicates. It does not follow from sees: "how
    // many duplicate rows are there" has sees false and the question "count".
    std::optional<std::string_view> question;
  };
  // Polite openers may repeat, but their order counts: "please please can you can you list dupes"
  // is still read as a listing, while "can you please show duplicates" is not, as its "please"
  // comes after "can you".
  const Case cases[] = {
      {"Please show me the duplicates", true, "show"},
      {"can you please show duplicates", false, std::nullopt},
      {"please please can you can you list dupes", true, "show"},
      {"showing the repeated rows", true, "show"},
      {"how many duplicate rows are there", false, "count"},
      {"count duplicate orders", false, "count"},
      {"what is the number of duplicates", false, "count"},
      {"are there duplicates", true, "show"},
      {"any repeated rows?", true, "show"},
      {"the rows repeated?", false, "show"},
      {"the rows repeated? ", false, std::nullopt},  // the question mark must be the very last byte
      {"is there a row that appears twice", false, std::nullopt},
      {"do we have rows that appear twice", false, "show"},
      {"remove the duplicates", false, std::nullopt},
      {"find and de-dupe the duplicate rows", true, std::nullopt},
      {"how many rows are there", false, std::nullopt},
      {"dupes", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sees_duplicates(c.request), c.sees) << c.request;
    EXPECT_EQ(duplicate_question(c.request), c.question) << c.request;
  }
}

TEST(ReadersClassify, DefaultMaskMode) {
  struct Case {
    std::string_view column, want;
  };
  // Short marks such as "ip" must stand as a word of their own: "Host_IP" gives network, while
  // "Shipping" and "Tip Amount" fall to "full", as does an empty name.
  const Case cases[] = {
      {"Contact E-mail", "email"}, {"Client IP", "network"}, {"ip", "network"},         {"IP", "network"},
      {"Host_IP", "network"},      {"Card Number", "last4"}, {"Patient ID", "last4"},   {"SSN", "last4"},
      {"Date of Birth", "year"},   {"DOB", "year"},          {"Full Name", "initials"}, {"Physician", "initials"},
      {"Tip Amount", "full"},      {"Shipping", "full"},     {"Notes", "full"},         {"", "full"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_mask_mode(c.column), c.want) << c.column;
}

}  // namespace
}  // namespace zarnu::hints
