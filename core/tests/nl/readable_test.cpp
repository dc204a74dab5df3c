/*
 * Checks how SQL expressions are put into words for display. `readable_expr` gives a phrase to an
 * expression that fits a known shape as a whole and rewrites others piece by piece, while
 * `inner_col` strips casts, `trim` and quotes down to a column name. Both tests compare exact
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "nl/readable.hpp"

namespace zarnu::nl {
namespace {

TEST(PlannerWording, Shapes) {
  // A shape must fit from start to end: `year("d") + 1` begins like one but goes on after the
  // bracket, so it gets the general form. The flag splits at the first operator, so `> 1 > 2`
  // leaves "1 > 2" on the right. The general form unwraps only casts to DOUBLE; the DATE cast
  // stays and just loses its underscore.
  const std::pair<std::string, std::string> cases[] = {
      {R"(split_part("Email", '@', 2))", "the part of Email after @"},
      {R"(split_part(trim("Full Name"), ' ', 1))", "the first word of Full Name"},
      {R"(regexp_extract(trim("Full Name"), '([^ ]+)$', 1))", "the last word of Full Name"},
      {R"(year(TRY_CAST("Order Date" AS DATE)))", "the year of Order Date"},
      {R"(dayname(TRY_CAST("ship_date" AS DATE)))", "the weekday of ship date"},
      {R"(length("Name"))", "the length of Name"},
      {R"(strftime(TRY_CAST("d" AS DATE), '%Y-%m'))", "the month of d"},
      {R"('Q' || quarter(TRY_CAST("d" AS DATE)))", "the quarter of d"},
      {"  year(TRY_CAST(\"d\" AS DATE))\n", "the year of d"},
      // The yes/no flag, both operators; the right side stays as written.
      {R"(CASE WHEN TRY_CAST("Amount" AS DOUBLE) > 1000 THEN 'yes' ELSE 'no' END)",
       "yes where Amount is over 1000, otherwise no"},
      {R"(CASE WHEN TRY_CAST("Amount" AS DOUBLE) < 99.50 THEN 'yes' ELSE 'no' END)",
       "yes where Amount is under 99.50, otherwise no"},
      {R"(CASE WHEN TRY_CAST("a_b" AS DOUBLE) > 1 > 2 THEN 'yes' ELSE 'no' END)", "yes where a b is over 1 > 2, otherwise no"},
      // General form: casts unwrapped, NULLIF shown as brackets, signs, underscores.
      {R"(TRY_CAST("Price" AS DOUBLE) / NULLIF(TRY_CAST("Qty" AS DOUBLE), 0))", "Price \u00f7 (Qty)"},
      {R"(TRY_CAST("unit_price" AS DOUBLE) * 0.15)", "unit price \u00d7 0.15"},
      {R"(TRY_CAST("a" AS DOUBLE) + TRY_CAST("b" AS DOUBLE))", "a + b"},
      {R"(upper("Name"))", "upper(Name)"},
      {R"(TRY_CAST("a" AS DATE))", "TRY CAST(a AS DATE)"},
      {"CASE WHEN x = 1 THEN 'yes' ELSE 'no' END", "CASE WHEN x = 1 THEN 'yes' ELSE 'no' END"},
      {"CASE WHEN ", "CASE WHEN"},
      // A prefix and suffix that would overlap are not the shape.
      {"year(", "year("},
      {"length(", "length("},
      {"'Q' || quarter(", "'Q' || quarter("},
      {R"(year("d") + 1)", "year(d) + 1"},
      {"", ""},
  };
  for (const auto& [expr, words] : cases) EXPECT_EQ(readable_expr(expr), words) << expr;
}

TEST(PlannerWording, InnerColumn) {
  // Wrappers may be nested in any mix the rows show, and a bare name passes with only its
  // underscores changed. Three quotes in a row hold no name, so the result is empty.
  const std::pair<std::string, std::string> cases[] = {
      {R"(TRY_CAST("order_date" AS DATE))", "order date"},
      {R"(trim("Full Name"))", "Full Name"},
      {R"( TRY_CAST(trim("x") AS DOUBLE) )", "x"},
      {"plain_name", "plain name"},
      {R"(""")", ""},
  };
  for (const auto& [wrapped, words] : cases) EXPECT_EQ(inner_col(wrapped), words) << wrapped;
}

}  // namespace
}  // namespace zarnu::nl
