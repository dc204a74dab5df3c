/*
 * Sends each row's request to one reader and compares the flattened result with the row's text.
 * answer picks the reader by Ask and evens out the return types: fields are joined by a bar, flags
 * become words, a count becomes digits and a reader that finds nothing gives an absent value.
 * Readers that fill in a Hints work on a copy of the row's preset, so a row can start with hints
 * already set and no row affects the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hints/classify.hpp"
#include "hints/derived.hpp"
#include "hints/hints.hpp"
#include "hints/record.hpp"
#include "hints/rules.hpp"
#include "hints/sheet_action.hpp"
#include "nl/schema.hpp"
#include "text/unicode.hpp"

// Requests as users type them, over the readers of new columns, rules, pivots, sheet actions and
// the classification tests, with the answers worked out by hand before the readers were written.
// A row that fails here is a question about the reader or about the rule, not a row to edit.
namespace zarnu::hints {
namespace {

// The unnamed namespace keeps this enum, Row and answer apart from those of the same names in
// held_out_test.cpp. There number stands for number_after; here it stands for the yes or no of
// asks_for_a_number.
enum class Ask { derived, expr, rule, pivot, sheet, topic, kinds, picks, number, condition, sees, dupes, mask };

struct Row {
  Ask ask;
  std::string_view input;
  std::optional<std::string_view> want;  // fields joined by "|"; flags as "true" or "false"
  // Hints in place before the reader runs; used by the pivot, sheet, topic and kinds rows and
  // ignored by the others.
  Hints preset = {};
};

nl::Schema orders() {
  // Order Date is the one column declared through with_kinds. created_at is left undeclared, yet
  // "month of created_at" must work while "add the year of Notes" must not.
  return nl::Schema::make({"Order Date", "Email", "Full Name", "Notes", "Price", "Quantity", "Total", "Region", "Month",
                           "Sales", "created_at"},
                          {"Price", "Quantity", "Total", "Sales"})
      .with_kinds({"Order Date"}, {});
}

nl::Schema pivots() {
  return nl::Schema::make({"Region", "Month", "Sales", "Product", "Unit Price"}, {"Sales", "Unit Price"});
}

using test::field;

// Flag readers always give one of these two words, so their rows need a wanted text and cannot
// leave it absent.
std::string flag(bool b) {
  return b ? "true" : "false";
}

std::optional<std::string> answer(const Row& row) {
  const std::string lower = text::lower_each(row.input);
  switch (row.ask) {
    case Ask::derived: {
      auto d = derived_column(row.input, orders());
      if (!d) return std::nullopt;
      // The expression may hold bars of its own, as in 'Q' || quarter(...). That does no harm
      // because the joined text is compared whole and not split again.
      return d->name + "|" + d->expr;
    }
    case Ask::expr:
      return words_to_expr(row.input, orders());
    case Ask::rule: {
      auto r = rule_of(row.input);
      if (!r) return std::nullopt;
      // The test describes the values that break the rule, not those that meet it: "at most 15%"
      // becomes gt|15 and "must have a dash" becomes not_contains. Amounts are written out, so
      // €1,500k is 1500 times 1000, or 1500000.
      return std::string(r->test) + "|" + r->value;
    }
    case Ask::pivot: {
      // The row is const and parse_pivot writes into its last argument, so it gets a copy.
      Hints h = row.preset;
      parse_pivot(row.input, lower, pivots(), h);
      // The four fields are printed even when unset, so a request that yields no pivot reads "|||"
      // and not an absent value.
      return field(h.col) + "|" + field(h.second) + "|" + field(h.measure) + "|" + field(h.agg);
    }
    case Ask::sheet: {
      Hints h = row.preset;
      // Only a true result is flattened; on false the contents of h are ignored and the answer is
      // absent.
      if (!sheet_action(row.input, lower, h)) return std::nullopt;
      return test::sheet_fields(h);
    }
    case Ask::topic:
      return flag(on_topic(row.input, orders(), row.preset));
    case Ask::kinds:
      return std::to_string(kinds_of_request(row.input, row.preset));
    case Ask::picks:
      return flag(picks_rows(row.input));
    case Ask::number:
      return flag(asks_for_a_number(row.input));
    case Ask::condition:
      return flag(has_condition(row.input));
    case Ask::sees:
      return flag(sees_duplicates(row.input));
    case Ask::dupes: {
      auto q = duplicate_question(row.input);
      return q ? std::optional<std::string>(*q) : std::nullopt;
    }
    case Ask::mask:
      return std::string(default_mask_mode(row.input));
  }
  // Each enumerator returns above. This covers a value outside the enum, where running off the end
  // of the function would be undefined.
  return std::nullopt;
}

// Lets a row preset one hint inline. The freeze row sets Region this way and its wanted text does
// not carry it.
Hints with_col(std::string c) {
  Hints h;
  h.col = std::move(c);
  return h;
}
// The average row expects its preset avg to survive parse_pivot, while the total row expects
// sheet_action to replace its preset count with sum.
Hints with_agg(std::string_view a) {
  Hints h;
  h.agg = a;
  return h;
}

TEST(ReadersHeldOut, AnswerAsWorkedOutByHand) {
  using enum Ask;
  // Amounts in flag rows are scaled and cleaned for the name: 2.50k gives Total_over_2500. A plain
  // number keeps its typed form in the expression, so 10.0 is named 10 but compared as 10.0.
  // Percentages become factors, 12.5% giving 0.125 and 200 percent giving 2. An expression with a
  // second operator, or a word that is neither a column nor a number, is refused as a whole. In
  // the kinds rows two number formats count as one kind, while sorting and painting count as two.
  const Row rows[] = {
      {derived, "Add a column with the weekday of Order Date",
       "Order Date_weekday|dayname(TRY_CAST(\"Order Date\" AS DATE))"},
      {derived, "create a column called qtr with the quarter of order date.",
       "qtr|'Q' || quarter(TRY_CAST(\"Order Date\" AS DATE))"},
      {derived, "month of created_at", "created_at_month|strftime(TRY_CAST(\"created_at\" AS DATE), '%Y-%m')"},
      {derived, "add the year of Notes", std::nullopt},
      {derived, "Get the domain from the email column", "Email_domain|split_part(\"Email\", '@', 2)"},
      {derived, "first name out of Full Name, please", "first_name|split_part(trim(\"Full Name\"), ' ', 1)"},
      {derived, "last word of notes", "Notes_last|regexp_extract(trim(\"Notes\"), '([^ ]+)$', 1)"},
      {derived, "number of characters in notes", "Notes_length|length(\"Notes\")"},
      {derived, "flag rows where price above 1.5k",
       "Price_over_1500|CASE WHEN TRY_CAST(\"Price\" AS DOUBLE) > 1500 THEN 'yes' ELSE 'no' END"},
      {derived, "tag orders with total under 50",
       "Total_under_50|CASE WHEN TRY_CAST(\"Total\" AS DOUBLE) < 50 THEN 'yes' ELSE 'no' END"},
      {derived, "highlight the month of order date in blue", std::nullopt},
      {derived, "show rows over 100", std::nullopt},
      {derived, "flag rows where price over 20,000",
       "Price_over_20000|CASE WHEN TRY_CAST(\"Price\" AS DOUBLE) > 20000 THEN 'yes' ELSE 'no' END"},
      {derived, "Add a column called Big_Order that flags total over 1000", std::nullopt},
      {derived, "add a flag for quantity over 10.0",
       "Quantity_over_10|CASE WHEN TRY_CAST(\"Quantity\" AS DOUBLE) > 10.0 THEN 'yes' ELSE 'no' END"},
      {derived, "mark the rows where total is more than 2.50k",
       "Total_over_2500|CASE WHEN TRY_CAST(\"Total\" AS DOUBLE) > 2500 THEN 'yes' ELSE 'no' END"},
      {derived, "flag rows over 5", std::nullopt},

      {expr, "price times quantity", "TRY_CAST(\"Price\" AS DOUBLE) * TRY_CAST(\"Quantity\" AS DOUBLE)"},
      {expr, "Total divided by 4", "TRY_CAST(\"Total\" AS DOUBLE) / NULLIF(4, 0)"},
      {expr, "12.5% of the total!", "TRY_CAST(\"Total\" AS DOUBLE) * 0.125"},
      {expr, "200 percent of sales", "TRY_CAST(\"Sales\" AS DOUBLE) * 2"},
      {expr, "sales minus price plus 3", std::nullopt},
      {expr, "price times quantity minus discount", std::nullopt},
      {expr, "fifteen percent of price", std::nullopt},
      {expr, "Price multiplied by 1.1.", "TRY_CAST(\"Price\" AS DOUBLE) * 1.1"},
      {expr, "quantity less 2", "TRY_CAST(\"Quantity\" AS DOUBLE) - 2"},
      {expr, "inf times price", std::nullopt},
      {expr, "price plus 1e3", "TRY_CAST(\"Price\" AS DOUBLE) + 1e3"},

      {rule, "Quantity must not be negative", "lt|0"},
      {rule, "discount must be at most 15%", "gt|15"},
      {rule, "age must be over 18 and under 65", "lt|18"},
      {rule, "salary can't be less than €1,500k", "lt|1500000"},
      {rule, "Notes shouldn't contain 'N/A'.", "contains|N/A"},
      {rule, "code must have a dash in it", "not_contains|a dash"},
      {rule, "price can't exceed the budget", std::nullopt},
      {rule, "ids must be at least 1,000", "lt|1000"},

      {pivot, "pivot sales by region and month", "Region|Month|Sales|sum"},
      {pivot, "products by month", "Product|Month||count"},
      {pivot, "pivot unit price by region", "|||"},
      {pivot, "pivot region month", "Region|Month||count"},
      {pivot, "average sales by region", "Sales|Region||avg", with_agg("avg")},

      {sheet, "totals can't be more than 5k", "action=rule op=gt value=5000"},
      {sheet, "chart this, break it down by whatever", "action=smart_chart split=true"},
      {sheet, "what explains churn", "action=smart_chart split=true"},
      {sheet, "tidy up this spreadsheet", "action=tidy"},
      {sheet, "stop freezing the header", "action=freeze", with_col("Region")},
      {sheet, "put the total at the bottom", "action=total agg=sum", with_agg("count")},
      {sheet, "mean of each column underneath", std::nullopt},
      {sheet, "blank out the invalid dates", "action=fix_rogue"},
      {sheet, "change the weird ones to N/A", "action=fix_rogue with=N/A"},
      {sheet, "hide the rows with errors", "action=rogue op=good"},
      {sheet, "clear the colour", "action=highlight tone=none"},
      {sheet, "make the late ones amber", "action=highlight tone=orange"},
      {sheet, "show the price column in euros", "action=format fmt=eur"},
      {sheet, "strip the dollar signs", std::nullopt},
      {sheet, "make it plain", "action=format fmt=plain"},
      {sheet, "sort by region", std::nullopt},
      {sheet, "the date format is wrong", std::nullopt},

      {topic, "what's the weather like", "false"},
      {topic, "how many cellars", "true"},
      {topic, "what is in the cellar", "false"},
      {kinds, "sort by price and paint the negatives red", "2"},
      {kinds, "show prices as numbers and as percent", "1"},
      {kinds, "put totals in red, otherwise blue", "2"},
      {picks, "Which employees earn the most?", "true"},
      {picks, "top 10 rows", "false"},
      {number, "What is the median price", "true"},
      {condition, "customers whose orders are late", "true"},
      {condition, "whosever", "false"},
      {sees, "please can you list the repeated rows", "true"},
      {sees, "can you please find dupes", "false"},
      {dupes, "Any dupes?", "show"},
      {dupes, "are the rows repeated? ", std::nullopt},
      {dupes, "count the duplicate emails", "count"},
      {dupes, "get rid of duplicates", std::nullopt},
      {mask, "Home Phone", "last4"},
      {mask, "Admission Date", "year"},
      {mask, "Shipping Address", "network"},
      {mask, "Doctor Notes", "initials"},
      {mask, "Client_IP", "network"},
      {mask, "zip", "full"},
  };
  for (const Row& row : rows) {
    // The rows share one EXPECT_EQ, so the request is attached to show which of them failed; the
    // check is not fatal and later rows still run.
    SCOPED_TRACE(std::string(row.input));
    const auto want = row.want ? std::optional<std::string>(*row.want) : std::nullopt;
    EXPECT_EQ(answer(row), want);
  }
}

}  // namespace
}  // namespace zarnu::hints
