/*
 * Pins which SELECT statements view_ops_from_sql turns into grid filters and sorts, and which it
 * refuses with nullopt. The results are compared as whole lists, so the order of the steps counts
 * as much as their content. Separate tables pin column_in, which finds a schema column in the text
 * of an operand, and literal, which reads the value a column is compared with. Statement tests
 * resolve their names against the schema from sales().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nl/schema.hpp"
#include "nl/view_ops.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;
using Steps = std::optional<std::vector<Intent>>;

// Capitals are mixed on purpose: a query may say amount or name, and the expected step must carry
// the schema's own spelling, Amount or Name. The second list marks the numeric columns.
Schema sales() {
  return Schema::make({"Region", "Amount", "City", "Name", "total", "Order Id", "a_b"}, {"Amount", "total"});
}

// Refusal is all or nothing: city = 'x' and amount >= 1 gives nullopt, not the City filter alone,
// because a partly applied query would show the wrong rows.
TEST(PlannerQueries, Shapes) {
  struct Case {
    std::string sql;
    // nullopt means refused and is not the same as an empty list; a bare select * from view, which
    // asks for no step, is expected to be refused.
    Steps want;
  };
  // Filters keep the order of the conditions and the sort comes last. In city = 'it''s and' AND
  // name != 'x' the quoted and does not split the condition, and the doubled quote is read as one,
  // giving it's and. A LIKE pattern becomes contains only with a percent sign at both ends and no
  // wildcard between them.
  const Case cases[] = {
      {R"(SELECT * FROM view WHERE "Region" = 'North' AND amount > 100 ORDER BY amount DESC;)",
       std::vector<Intent>{I::Filter{"Region", "equals", "North"}, I::Filter{"Amount", "gt", "100"},
                           I::Sort{"Amount", true}}},
      {R"(select * from view order by "Name")", std::vector<Intent>{I::Sort{"Name", false}}},
      {"select * from view order by name asc", std::vector<Intent>{I::Sort{"Name", false}}},
      {"select * from view where city like '%york%'", std::vector<Intent>{I::Filter{"City", "contains", "york"}}},
      {"select * from view where city ILIKE '%york%'", std::vector<Intent>{I::Filter{"City", "contains", "york"}}},
      {"select * from view where city not ilike '%york%'",
       std::vector<Intent>{I::Filter{"City", "not_contains", "york"}}},
      {"select * from view where city NOT LIKE '%york%'",
       std::vector<Intent>{I::Filter{"City", "not_contains", "york"}}},
      {"select * from view where city = 'Rock and Roll'",
       std::vector<Intent>{I::Filter{"City", "equals", "Rock and Roll"}}},
      {"select * from view where city = 'it''s and' AND name != 'x'",
       std::vector<Intent>{I::Filter{"City", "equals", "it's and"}, I::Filter{"Name", "not_equals", "x"}}},
      {"select * from view where amount < 5 and amount <> 3",
       std::vector<Intent>{I::Filter{"Amount", "lt", "5"}, I::Filter{"Amount", "not_equals", "3"}}},
      {"select * from view where city = 'a=b'", std::vector<Intent>{I::Filter{"City", "equals", "a=b"}}},
      {"  select   *\tfrom view\n\nwhere city = 'x' ;; ", std::vector<Intent>{I::Filter{"City", "equals", "x"}}},
      {R"(select * from view where TRY_CAST("Amount" AS DOUBLE) > 5)",
       std::vector<Intent>{I::Filter{"Amount", "gt", "5"}}},
      // Inclusive bounds are no grid step: the table answer keeps the rows on the bound.
      {"select * from view where amount >= 100", std::nullopt},
      {"select * from view where amount <= 100", std::nullopt},
      {"select * from view where city = 'x' and amount >= 1", std::nullopt},
      // Refusals.
      {"select * from view where city like 'york%'", std::nullopt},
      {"select * from view where city like '%yo%rk%'", std::nullopt},
      {"select * from view where city like '%y_rk%'", std::nullopt},
      {"select * from view where city like '%'", std::nullopt},
      {"select * from view where city like york", std::nullopt},
      {"select * from view where city ~ 'x'", std::nullopt},
      {"select * from view where total > 'abc'", std::nullopt},
      {"select * from view where total > inf", std::nullopt},
      {"select * from view where total = 'x", std::nullopt},
      {"select * from view where nope = 'x'", std::nullopt},
      {"select * from view where city = 'x' and and name = 'y'", std::nullopt},
      {"select name from view", std::nullopt},
      {"select * from view order by a, b", std::nullopt},
      {"select * from view order by nope", std::nullopt},
      {"select * from view", std::nullopt},
      {"select * from view;", std::nullopt},
      {"select * from views where city = 'x'", std::nullopt},
      {"select * from view WhErE city = 'x'", std::nullopt},
      {"select * from view city = 'x'", std::nullopt},
      {"select * from t where city = 'x'", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(view_ops_from_sql(c.sql, sales()), c.want);
  }
}

TEST(PlannerQueries, EveryRefusedWordRefuses) {
  // These are appended to a where clause that is accepted on its own, so the refusal comes from
  // what is added.
  const std::string words[] = {"limit 5", "group by city", "having 1", "city = 'a' or city = 'b'", "select",
                               "distinct", "union", "join", "qualify", "offset 2"};
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    EXPECT_EQ(view_ops_from_sql("select * from view where city = 'x' " + w, sales()), std::nullopt);
  }
  // Plain substrings: a value holding one of the words refuses the query too.
  EXPECT_EQ(view_ops_from_sql("select * from view where city = 'Speed Limit'", sales()), std::nullopt);
  // Here join sits inside a longer word, and Limit above is capitalised, so neither word bounds
  // nor letter case keep a quoted value from refusing the query.
  EXPECT_EQ(view_ops_from_sql("select * from view where name = 'rejoin'", sales()), std::nullopt);
}

TEST(PlannerQueries, ColumnIn) {
  // The names overlap so that a wrong match shows. In TRY_CAST("Total Sales" AS DOUBLE) the quoted
  // form of Total Sales starts at offset 9 and the bare word Total at 10, so the earlier one wins.
  const Schema s = Schema::make({"Total", "Total Sales", "Sales", "Order Id", "say \"hi\"", "x"}, {});
  struct Case {
    std::string left;
    std::optional<std::string> want;
  };
  // A quoted name must match with its doubled quotes undone, and a lone quote cannot both open and
  // close one. The search inside an expression is for TRY_CAST only: the same text under a plain
  // CAST finds nothing.
  const Case cases[] = {
      {R"( "Total" )", "Total"},
      {"total sales", "Total Sales"},
      {R"("say ""hi""")", "say \"hi\""},
      {R"("nope")", std::nullopt},
      {R"(")", std::nullopt},
      // Inside TRY_CAST: word bounds, the earliest occurrence, ties to schema order and the quoted form.
      {R"(TRY_CAST("Total Sales" AS DOUBLE))", "Total Sales"},
      {R"(try_cast(Sales as double))", "Sales"},
      {R"(TRY_CAST(TotalSales AS DOUBLE))", std::nullopt},
      {R"(TRY_CAST("Order Id" AS DOUBLE) + TRY_CAST(x AS DOUBLE))", "Order Id"},
      {R"(TRY_CAST(x AS DOUBLE) + TRY_CAST("Order Id" AS DOUBLE))", "x"},
      {R"(TRY_CAST("say ""hi""" AS DOUBLE))", "say \"hi\""},
      {R"(CAST("Total" AS DOUBLE))", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(column_in(c.left, s), c.want) << c.left;
}

TEST(PlannerQueries, Literal) {
  struct Case {
    std::string right;
    std::optional<std::string> want;
  };
  // An empty pair of quotes is a value, the empty text, while blank input is none. Numbers come
  // back as trimmed text in the spelling of the query, so -1.5e3 is not rewritten as -1500.
  const Case cases[] = {
      {"'North'", "North"}, {" 'O''Brien' ", "O'Brien"}, {"''", ""},         {"'", std::nullopt},
      {"'open", std::nullopt}, {"", std::nullopt},        {"  ", std::nullopt}, {"100", "100"},
      {" -1.5e3 ", "-1.5e3"}, {"nan", std::nullopt},     {"inf", std::nullopt}, {"0x1A", std::nullopt},
      {"1,000", std::nullopt}, {"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(literal(c.right), c.want) << c.right;
}

}  // namespace
}  // namespace zarnu::nl
