/*
 * Checks how plain wording becomes a computed column: derived_column turns a request into a name
 * and an SQL expression, and words_to_expr turns bare arithmetic words into an expression. Most
 * tests compare the exact SQL text, which pins quoting, casts and default names. The last test
 * loads one row of text cells into an in-memory database, runs a selection of these expressions
 * and compares the values. The schema from columns() serves both sides, so a column renamed there
 * must also be renamed in that test's CREATE TABLE.
 */
#include "hints/derived.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::hints {
namespace {

using Maybe = std::optional<std::string>;

// Order Date is the one column marked as a date, so Birthday can pass the date check only through
// its name. Full Name and Name stand side by side, which makes a phrase choose between them, and
// the column with quotes in its name exercises identifier quoting.
nl::Schema columns() {
  return nl::Schema::make({"Order Date", "Price", "Quantity", "Total", "Email", "Full Name", "Name", "Notes", "Amount",
                           "Birthday", "say \"hi\"", "Status"},
                          {"Price", "Quantity", "Total", "Amount"})
      .with_kinds({"Order Date"}, {});
}

// Joins name and expression so that one comparison covers both: "length of status" gives
// Status_length := length("Status"). No derived column stays nullopt, which keeps a refusal apart
// from any text.
Maybe derived(std::string_view request) {
  const auto d = derived_column(request, columns());
  if (!d) return std::nullopt;
  return d->name + " := " + d->expr;
}

TEST(ReadersDerivedColumn, EachGroupWithItsNameAndExpression) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // Text is trimmed before it is split at blanks, since a leading blank would make the first piece
  // empty. The last word is taken by a pattern anchored at the end, so it works for any number of
  // words. "first name" and "surname" give the fixed names first_name and last_name, while "first
  // word of notes" builds its name from the column.
  const Case cases[] = {
      {"please can you add a column with the year of order date",
       "Order Date_year := year(TRY_CAST(\"Order Date\" AS DATE))"},
      {"add the day of the week from order date", "Order Date_weekday := dayname(TRY_CAST(\"Order Date\" AS DATE))"},
      {"the weekday of order date", "Order Date_weekday := dayname(TRY_CAST(\"Order Date\" AS DATE))"},
      {"quarter from Order Date", "Order Date_quarter := 'Q' || quarter(TRY_CAST(\"Order Date\" AS DATE))"},
      {"month in the order date column", "Order Date_month := strftime(TRY_CAST(\"Order Date\" AS DATE), '%Y-%m')"},
      {"domains from email", "Email_domain := split_part(\"Email\", '@', 2)"},
      {"first name from full name", "first_name := split_part(trim(\"Full Name\"), ' ', 1)"},
      {"first word of notes", "Notes_first := split_part(trim(\"Notes\"), ' ', 1)"},
      {"surname from name", "last_name := regexp_extract(trim(\"Name\"), '([^ ]+)$', 1)"},
      {"last word of notes", "Notes_last := regexp_extract(trim(\"Notes\"), '([^ ]+)$', 1)"},
      {"length of status", "Status_length := length(\"Status\")"},
      {"number of characters in notes", "Notes_length := length(\"Notes\")"},
      // The name is quoted as an identifier, inner quotes doubled.
      {"length of say \"hi\"", "say \"hi\"_length := length(\"say \"\"hi\"\"\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(derived(c.request), c.want) << c.request;
}

TEST(ReadersDerivedColumn, AChosenNameAfterCalledOrNamed) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // The chosen name is lowercased and loses the punctuation around it: "Domain" becomes domain,
  // "Yr," becomes yr and "(order_yr)" becomes order_yr.
  const Case cases[] = {
      {"add a column called Domain with the domain from the email column", "domain := split_part(\"Email\", '@', 2)"},
      {"make one named Yr, the year of order date", "yr := year(TRY_CAST(\"Order Date\" AS DATE))"},
      // "called " wins over an earlier "named ".
      {"named x called (order_yr) the year of order date", "order_yr := year(TRY_CAST(\"Order Date\" AS DATE))"},
      // Nothing a name can be made of: the default name stays.
      {"the length of notes called ???", "Notes_length := length(\"Notes\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(derived(c.request), c.want) << c.request;
}

TEST(ReadersDerivedColumn, TheColumnIsCutFromTheWordsAfterThePhrase) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // The words after the phrase are cut at a comma or at a joining word such as "and", "into", "as"
  // or "in", then leading "the"s and closing punctuation go. "length of the the notes!?." is thus
  // left with "notes". In "length of notes named n" the word "named" both ends the column and
  // supplies the name. Words that match no column give nothing instead of a nearest guess.
  const Case cases[] = {
      {"length of the the notes!?.", "Notes_length := length(\"Notes\")"},
      {"length of notes, then sort", "Notes_length := length(\"Notes\")"},
      {"length of notes and status", "Notes_length := length(\"Notes\")"},
      {"length of notes into a new column", "Notes_length := length(\"Notes\")"},
      {"length of notes as a number", "Notes_length := length(\"Notes\")"},
      {"length of notes in a column", "Notes_length := length(\"Notes\")"},
      {"length of notes named n", "n := length(\"Notes\")"},
      {"length of nothing we have", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(derived(c.request), c.want) << c.request;
}

TEST(ReadersDerivedColumn, DateGroupsNeedADateColumnAndFallThroughOtherwise) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  const Case cases[] = {
      {"add the year of price", std::nullopt},
      // Not a date column, but its name says it holds days.
      {"month of birthday", "Birthday_month := strftime(TRY_CAST(\"Birthday\" AS DATE), '%Y-%m')"},
      // The year group finds Notes and fails; the length group still answers.
      {"the year of notes, or the length of notes", "Notes_length := length(\"Notes\")"},
      // The weekday group's first phrase finds a column that is no date; its later phrases are not tried.
      {"weekday from price and weekday of order date", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(derived(c.request), c.want) << c.request;

  // Two separate ways to count as a date: logged_when carries no date mark and has to pass on its
  // name, while Shipped is marked as one.
  const auto stamped = nl::Schema::make({"logged_when", "Shipped"}, {}).with_kinds({"Shipped"}, {});
  for (std::string_view request : {"year of logged_when", "year of shipped"}) {
    EXPECT_TRUE(derived_column(request, stamped)) << request;
  }
}

TEST(ReadersDerivedColumn, ColourRequestsAreNotNewColumns) {
  // Each request holds a phrase that would otherwise give a column, so nullopt can only come from
  // the colour wording. A colour name is enough ("the year of order date, Gray") and so is a
  // colouring verb ("paint the length of notes"), in either letter case.
  for (std::string_view request :
       {"highlight the year of order date in red", "the year of order date, Gray", "colour the length of notes",
        "color by length of notes", "paint the length of notes", "PLEASE length of notes in teal"}) {
    EXPECT_EQ(derived(request), std::nullopt) << request;
  }
  // Whole words only: "reduced" holds "red".
  EXPECT_TRUE(derived_column("the reduced length of notes", columns()));
}

TEST(ReadersDerivedColumn, ThresholdFlags) {
  struct Case {
    std::string_view request;
    Maybe want;
  };
  // Name and comparison are passed separately because they can differ: "over 10.0" is named
  // Total_over_10 but compares with 10.0. A cell that is no number casts to NULL, the comparison
  // is then not true, and the flag reads 'no'. The column goes between the quotes as given, so
  // this helper suits only names without quotes of their own.
  const auto flag = [](std::string_view name, std::string_view col, std::string_view cmp) {
    return std::string(name) + " := CASE WHEN TRY_CAST(\"" + std::string(col) + "\" AS DOUBLE) " + std::string(cmp) +
           " THEN 'yes' ELSE 'no' END";
  };
  // A "k" multiplies by a thousand, so 1.5k becomes 1500 in both name and comparison. A comma
  // belongs to the number only when three digits follow: "20,000" is 20000, but "20,00" stops at
  // 20. The name drops a trailing ".0" yet keeps other decimals, as in Total_under_99.50.
  const Case cases[] = {
      {"flag rows where amount over 1000", flag("Amount_over_1000", "Amount", "> 1000")},
      {"flag rows where total is over 20k", flag("Total_over_20000", "Total", "> 20000")},
      {"flag rows where total is over 1.5k", flag("Total_over_1500", "Total", "> 1500")},
      {"mark the rows where total below 99.50", flag("Total_under_99.50", "Total", "< 99.50")},
      {"tag rows where total over 10.0", flag("Total_over_10", "Total", "> 10.0")},
      {"tag rows where total over 10.0.0", flag("Total_over_10", "Total", "> 10.0.0")},
      {"add a flag when price is less than 5", flag("Price_under_5", "Price", "< 5")},
      // The greater group is tried whole before the smaller one, whatever stands first.
      {"flag price under 5 or more than 9", flag("Price_over_9", "Price", "> 9")},
      // A phrase without a number right after it gives the turn to the next one.
      {"flag price over  9 but under 5", flag("Price_under_5", "Price", "< 5")},
      {"flag price over nine", std::nullopt},
      // Thousands commas are part of the number.
      {"flag rows where total over 20,000", flag("Total_over_20000", "Total", "> 20000")},
      {"flag rows where total over 1,250,000.5", flag("Total_over_1250000.5", "Total", "> 1250000.5")},
      {"flag rows where total over 20,00", flag("Total_over_20", "Total", "> 20")},
      // Unreadable before "k": nothing; without "k" the number is written as it stands.
      {"flag rows where total over 1.2.3k", std::nullopt},
      {"flag rows where total over 1.2.3", flag("Total_over_1.2.3", "Total", "> 1.2.3")},
      {"flag rows where total over .5k", flag("Total_over_500", "Total", "> 500")},
      // The column comes from the words before the phrase.
      {"flag over 100 for total", std::nullopt},
      {"show rows over 100", std::nullopt},
      {"please flag rows where amount over 1000", flag("Amount_over_1000", "Amount", "> 1000")},
      {"add a column called big flagging amount over 1000", std::nullopt},
      {"tag rows where amount over 1000 called big",
       "big := CASE WHEN TRY_CAST(\"Amount\" AS DOUBLE) > 1000 THEN "
       "'yes' ELSE 'no' END"},
  };
  for (const auto& c : cases) EXPECT_EQ(derived(c.request), c.want) << c.request;
}

TEST(ReadersWordsToExpr, PercentagesAndOneOperator) {
  struct Case {
    std::string_view words;
    Maybe want;
  };
  // A percentage is divided by 100 and written as the second factor: 2.5 percent becomes 0.025 and
  // "50% of 30" gives 30 * 0.5. A column used as divisor is wrapped in NULLIF(..., 0), so a zero
  // yields NULL. The blank in "- -5" matters, because two minus signs in a row start a comment in
  // SQL. In "total plus price times 2" the word "times" decides, which leaves "total plus price"
  // as the left side, and that is no operand.
  const Case cases[] = {
      {"15% of price", "TRY_CAST(\"Price\" AS DOUBLE) * 0.15"},
      {"100% of price", "TRY_CAST(\"Price\" AS DOUBLE) * 1"},
      {"2.5 PERCENT OF the total", "TRY_CAST(\"Total\" AS DOUBLE) * 0.025"},
      {"50% of 30", "30 * 0.5"},
      {"fifteen percent of price", std::nullopt},
      {"inf% of price", std::nullopt},
      {"15% of nothing here", std::nullopt},
      {"price times quantity", "TRY_CAST(\"Price\" AS DOUBLE) * TRY_CAST(\"Quantity\" AS DOUBLE)"},
      {"Price Multiplied By 3", "TRY_CAST(\"Price\" AS DOUBLE) * 3"},
      {"price divided by quantity", "TRY_CAST(\"Price\" AS DOUBLE) / NULLIF(TRY_CAST(\"Quantity\" AS DOUBLE), 0)"},
      {"total plus 2", "TRY_CAST(\"Total\" AS DOUBLE) + 2"},
      {"total minus price", "TRY_CAST(\"Total\" AS DOUBLE) - TRY_CAST(\"Price\" AS DOUBLE)"},
      {"total less price", "TRY_CAST(\"Total\" AS DOUBLE) - TRY_CAST(\"Price\" AS DOUBLE)"},
      {"the price times 1.2.", "TRY_CAST(\"Price\" AS DOUBLE) * 1.2"},
      {"  price times -2 !!", "TRY_CAST(\"Price\" AS DOUBLE) * -2"},
      {"total minus -5", "TRY_CAST(\"Total\" AS DOUBLE) - -5"},
      // The first phrase of the table that occurs decides, not the first in the words.
      {"total plus price times 2", std::nullopt},
      // One operation only: a side that holds a second one is no operand.
      {"price times quantity minus amount", std::nullopt},
      {"15% of price plus total", std::nullopt},
      // Operands that are neither numbers nor columns, or numbers outside the strict grammar.
      {"price times nan", std::nullopt},
      {"price times 0x10", std::nullopt},
      {"price times", std::nullopt},
      {"price and quantity", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(words_to_expr(c.words, columns()), c.want) << c.words;
}

// Every expression the readers write, run over a table of text cells as a file's columns arrive.
TEST(ReadersDerivedColumn, ExpressionsRunInTheEngineAndGiveTheIntendedValue) {
  // The assertions here stop the test at once, since each later step needs an open database
  // holding the table.
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // The cells are picked to strain the expressions. Full Name has blanks at both ends and a middle
  // name, Quantity is zero to meet the division, and 'hé' is two characters but three bytes in
  // UTF-8, so a length of 2 shows that characters are counted.
  ASSERT_TRUE(
      con->exec("CREATE TABLE t (\"Order Date\" VARCHAR, \"Price\" VARCHAR, \"Quantity\" VARCHAR, "
                "\"Total\" VARCHAR, \"Email\" VARCHAR, \"Full Name\" VARCHAR, \"Name\" VARCHAR, "
                "\"Notes\" VARCHAR, \"Amount\" VARCHAR, \"Birthday\" VARCHAR, \"say \"\"hi\"\"\" VARCHAR, "
                "\"Status\" VARCHAR);"
                "INSERT INTO t VALUES ('2024-05-17', '12.5', '0', '25000', 'ana@example.org', "
                "' Ana Maria Lopez ', 'Bo Li', 'needs a call back', '1500', '1990-02-03', 'hé', 'open');"));

  struct Case {
    // Stays empty when a reader finds nothing, so the loop can report that as a failure before any
    // SQL is built.
    std::optional<std::string> expr;
    std::string_view want;  // the value as text; empty for NULL
  };
  // Drops the column name, as the SELECT below needs the expression alone.
  const auto d = [](std::string_view request) -> std::optional<std::string> {
    auto found = derived_column(request, columns());
    return found ? std::optional(found->expr) : std::nullopt;
  };
  const auto w = [](std::string_view words) { return words_to_expr(words, columns()); };
  // The thresholds are strict: Amount is 1500, so "over 1,500" gives "no". Arithmetic runs on
  // doubles, so 1500 * 1 prints as 1500.0, and 12.5 * 0.15 gives 1.875. Price divided by the zero
  // Quantity is NULL, hence the empty text.
  const Case cases[] = {
      {d("weekday of order date"), "Friday"},
      {d("quarter of order date"), "Q2"},
      {d("year of order date"), "2024"},
      {d("month of order date"), "2024-05"},
      {d("domain of email"), "example.org"},
      {d("first name from full name"), "Ana"},
      {d("last name from full name"), "Lopez"},
      {d("last word of notes"), "back"},
      {d("length of say \"hi\""), "2"},
      {d("flag rows where total over 20k"), "yes"},
      {d("flag rows where amount over 1,500"), "no"},
      {d("mark the rows where price below 99.50"), "yes"},
      {d("tag rows where amount over 10.0"), "yes"},
      {w("15% of price"), "1.875"},
      {w("100% of amount"), "1500.0"},
      {w("price times 2"), "25.0"},
      {w("price divided by quantity"), ""},
      {w("total divided by 4"), "6250.0"},
      {w("total minus amount"), "23500.0"},
      {w("amount plus 1e3"), "2500.0"},
  };
  for (const auto& c : cases) {
    // Must come before the expression is dereferenced. It prints the wanted value, because without
    // an expression there is nothing else to identify the row by.
    ASSERT_TRUE(c.expr) << c.want;
    // Casting to text lets numbers, dates and strings share one comparison. The table has a single
    // row, so the query returns a single value.
    const auto rows = con->query("SELECT CAST((" + *c.expr + ") AS VARCHAR) FROM t");
    ASSERT_TRUE(rows) << *c.expr << ": " << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    // A NULL result has no value and is read as the empty string, which is how the table above
    // writes it.
    EXPECT_EQ(rows->scalar().value_or(""), c.want) << *c.expr;
  }
}

}  // namespace
}  // namespace zarnu::hints
