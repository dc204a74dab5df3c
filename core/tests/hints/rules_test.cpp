/*
 * Checks two readers of request text: rule_of, which turns a phrase such as "can't exceed 30%"
 * into a test and a value, and parse_pivot, which puts the columns a request names into a Hints
 * record. Two helpers flatten each answer to one string, so a table row is just a request and the
 * text expected for it. Many rows hold two competing phrases or columns, to fix which of them
 * wins.
 */
#include "hints/rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "text/unicode.hpp"

namespace zarnu::hints {
namespace {

using Maybe = std::optional<std::string>;

// The test describes the cells that break the rule, so it is the reverse of what the request asks
// for: "at least $1,200" gives "lt 1200", and "must contain @" gives "not_contains @". A request
// with no rule gives nullopt rather than an empty string.
Maybe rule(std::string_view request) {
  const auto r = rule_of(request);
  if (!r) return std::nullopt;
  return std::string(r->test) + " " + r->value;
}

TEST(ReadersRule, ListsInTheirOrder) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // Precedence comes from the phrase lists, not from the position in the request: "must be under
  // 100 and can't be more than 200" gives 200, although the 100 is read first from left to right.
  const Case cases[] = {
      {"price cannot be negative", "lt 0"},
      {"Stock should NOT be negative, ever", "lt 0"},
      {"discount can't exceed 30%", "gt 30"},
      {"salary must be at least $1,200", "lt 1200"},
      {"budget can't be more than 2.5k", "gt 2500"},
      // Never-negative first, then every maximum phrase before any minimum one, each in list order.
      {"price must be at least 5 and can't be negative", "lt 0"},
      {"score must be under 100 and can't be more than 200", "gt 200"},
      {"age must be at least 18 and must be under 65", "gt 65"},
      {"age must be at least 18 and can't be below 0", "lt 18"},
      // A phrase without a number passes the turn.
      {"price can't be more than enough, and must be under 9", "gt 9"},
      {"price can't be more than enough", std::nullopt},
      {"price can't be more than ...", std::nullopt},
      // Only the first occurrence of a phrase is read.
      {"can't exceed the cap; can't exceed 7", std::nullopt},
      {"fee must be at least zero", std::nullopt},
  };
  // The request is printed on failure because the rows have no names, and EXPECT lets the
  // remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(rule(c.request), c.want) << c.request;
}

TEST(ReadersRule, NumbersAfterThePhrase) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // Blanks and then currency signs before the number are skipped, and commas inside it are
  // dropped. A k that touches the number multiplies by 1000, so "1,500k" becomes 1500 and then
  // 1500000. In "5 k" the space ends the number first, which leaves 5.
  const Case cases[] = {
      {"amounts can't be more than 5k", "gt 5000"},
      {"amounts can't be more than 2.5k", "gt 2500"},
      {"amounts can't be more than 1,500k", "gt 1500000"},
      {"amounts can't be more than 1,000", "gt 1000"},
      {"amounts can't be more than 19.99", "gt 19.99"},
      {"amounts can't be more than $ 50", std::nullopt},  // a space after the sign ends the skip
      {"amounts can't be more than   $$€£75", "gt 75"},
      {"amounts can't be more than €2k", "gt 2000"},
      {"amounts can't be more than 1.2.3k", "gt 0"},
      {"amounts can't be more than 1.2.3", "gt 1.2.3"},
      {"amounts can't be more than 5 k", "gt 5"},
      {"amounts can't be more than 2.25k", "gt 2250"},
  };
  for (const auto& c : cases) EXPECT_EQ(rule(c.request), c.want) << c.request;
}

TEST(ReadersRule, ContainsRulesTrimmedAndShort) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // The word limit applies to what is left after cutting: "a space somewhere in it" has five words
  // but is cut before "in" to three and passes, while "one of these four words" keeps its five and
  // is refused. Quotes and closing punctuation are taken off, and a value that is blank inside its
  // quotes counts as no value.
  const Case cases[] = {
      {"email must contain @", "not_contains @"},
      {"notes must not contain \"TBD\".", "contains TBD"},
      {"notes must not contain 'TBD'?!", "contains TBD"},
      {"name must contain a space somewhere in it", "not_contains a space somewhere"},
      {"code must contain one of these four words", std::nullopt},
      {"code must contain these three words", "not_contains these three words"},
      {"code must contain \"  \"", std::nullopt},
      // The value keeps the letters as typed.
      {"Code MUST INCLUDE Ref-", "not_contains Ref-"},
      // Four words or more after the must-not phrase give the turn to the must-contain list.
      {"id must not contain x but must contain y", "not_contains y"},
      {"notes should contain", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rule(c.request), c.want) << c.request;
}

nl::Schema sales() {
  // The second list decides the default aggregate of a measure: Sales in third place gives sum,
  // while Month, which is not in that list, leaves the aggregate unset.
  return nl::Schema::make({"Region", "Month", "Sales", "Product", "Category", "Unit Price", "unit_cost"},
                          {"Sales", "Unit Price", "unit_cost"});
}

// Shows the four slots as "col / second / measure / agg", with "-" for an unset one. The record is
// taken by value, so a caller can pass the same one again and find it unchanged.
std::string pivot(std::string_view request, Hints h = {}) {
  parse_pivot(request, text::lower_each(request), sales(), h);
  return h.col.value_or("-") + " / " + h.second.value_or("-") + " / " + h.measure.value_or("-") + " / " +
         std::string(h.agg.value_or("-"));
}

TEST(ReadersPivot, RowsColumnsAndMeasure) {
  struct Case {
    std::string_view request;
    std::string_view want;
  };
  // With " by ", the columns on either side of it are counted. "region by month" has one on each
  // side and fills both slots, but "sales and product by region" has two before and one after, and
  // nothing is placed. In "sales by region, month and product" the first two after it are used and
  // product is dropped. Two placed columns without a measure default to count.
  const Case cases[] = {
      {"sum of sales by region and month", "Region / Month / Sales / sum"},
      {"region by month", "Region / Month / - / count"},
      {"by region and month", "Region / Month / - / count"},
      {"sales and product by region", "- / - / - / -"},
      {"sales by region, month and product", "Region / Month / Sales / sum"},
      {"pivot region month sales", "Region / Month / Sales / sum"},
      {"pivot region", "Region / - / - / -"},
      {"pivot region product month", "Region / Product / Month / -"},
      {"pivot nothing", "- / - / - / -"},
      // Singular forms place a column without " by "; with it they are neither before nor after.
      {"pivot categories and regions", "Category / Region / - / count"},
      {"sales by categories and region", "Sales / Region / - / count"},
      {"regions by month", "Region / Month / - / count"},
      // Names of several words are dropped unless written as one.
      {"unit price by region and month", "Region / Month / - / count"},
      {"unitprice by region and month", "Region / Month / Unit Price / sum"},
  };
  for (const auto& c : cases) EXPECT_EQ(pivot(c.request), c.want) << c.request;
}

TEST(ReadersPivot, TheAggregateIsSetOnlyWhenUnset) {
  Hints avg;
  // The preset avg has to survive both defaults, the sum that Sales would bring and the count used
  // when there is no measure.
  avg.agg = "avg";
  EXPECT_EQ(pivot("average sales by region and month", avg), "Region / Month / Sales / avg");
  EXPECT_EQ(pivot("region by month", avg), "Region / Month / - / avg");
  // Columns are replaced, whatever stood there.
  Hints old;
  // Sales is a value the request below does not name, so a leftover would show in the result.
  old.col = "Sales";
  old.second = "Sales";
  EXPECT_EQ(pivot("region by month", old), "Region / Month / - / count");
  // Nothing to place leaves the record alone.
  EXPECT_EQ(pivot("pivot the rest", old), "Sales / Sales / - / -");
}

}  // namespace
}  // namespace zarnu::hints
