// Cases worked out by hand from the reply rules before the planner and the query reader existed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nl/answer.hpp"
#include "nl/readable.hpp"
#include "nl/schema.hpp"
#include "nl/view_ops.hpp"
#include "state/op.hpp"

namespace zarnu::nl {
namespace {

using state::Op;
using I = Intent;

// One intent with the full answer it must give. The defaults mean "not set", so a row stops after
// its last relevant field. Initialisation is by position, though: a row that expects only `ui`
// must still write `std::nullopt` for `op` and `chart` first.
struct Held {
  Intent intent;
  std::string say;
  std::optional<Op> op = std::nullopt;
  std::optional<ChartReq> chart = std::nullopt;
  std::optional<UiAct> ui = std::nullopt;
  // False only for the `Refuse` row in this table, which also carries nothing to run or open.
  bool ok = true;
};

// Follows the sentence of both pivot rows, whichever fields the intent fills. The leading space
// separates it from the full stop before it.
const std::string took_tip = " Tip: try \"pivot <measure> by <row> and <column>\" for quick results.";
// Goes with a highlight that puts a colour on; the row that takes colours off ends without it.
const std::string coloured_tail = " Nothing in the file changed, and you can take it off from the timeline.";

// Each row compares all parts of the answer, the unset ones included, so an operation that appears
// beside an expected `ui` fails the row as much as a wrong sentence does.
TEST(PlannerHeldOut, Replies) {
  // Several intents turn into something with another name: `Hide` becomes a `DropColumn`
  // operation, `Rule` becomes a plain `Filter` while its message goes only into the sentence, and
  // `Summarize` becomes a bar chart that counts rows. A `ui` value packs its fields with tabs.
  // `Pivot` keeps a slot for each absent field, so a pivot on Region alone gives "Region" and
  // three tabs, while `FillDown` without a start value gives no tab at all.
  const Held cases[] = {
      {I::Filter{"Status", "not_contains", "void"}, "Keeping rows where Status does not contain void.",
       Op::Filter{"Status", "not_contains", "void"}},
      {I::Filter{"Amount", "lt", "5"}, "Keeping rows where Amount is below 5.", Op::Filter{"Amount", "lt", "5"}},
      {I::Sort{"Date", false}, "Sorted by Date, lowest first.", Op::Sort{"Date", false}},
      {I::Chart{"City", "Revenue", "max", "line", "Quarter"},
       "Maximum of Revenue per City, split by Quarter, as a line chart.", std::nullopt,
       ChartReq{"City", "Revenue", "max", "line", "Quarter"}},
      {I::Chart{"City", std::nullopt, "count", "auto", std::nullopt}, "Row count per City.", std::nullopt,
       ChartReq{"City", std::nullopt, "count", "auto", std::nullopt}},
      {I::Chart{"Team", "Score", "median", "bar", std::nullopt}, "Median of Score per Team, as a bar chart.",
       std::nullopt, ChartReq{"Team", "Score", "median", "bar", std::nullopt}},
      {I::Summarize{"Dept"}, "Here is a breakdown of Dept.", std::nullopt,
       ChartReq{"Dept", std::nullopt, "count", "bar", std::nullopt}},
      {I::Mask{"SSN", "last4"}, "Masked SSN (last4). It stays masked in exports.", Op::Mask{"SSN", "last4"}},
      {I::Hide{"Notes"}, "Dropped Notes.", Op::DropColumn{"Notes"}},
      {I::RedactRule{"HIPAA"}, "Redacting all personal data under GDPR.", std::nullopt, std::nullopt,
       UiAct{"redact_rule", "HIPAA"}},
      {I::Add{"Total", R"(TRY_CAST("Price" AS DOUBLE) * TRY_CAST("Qty" AS DOUBLE))"},
       "Added a column called Total, set to Price \u00d7 Qty.",
       Op::AddColumn{"Total", R"(TRY_CAST("Price" AS DOUBLE) * TRY_CAST("Qty" AS DOUBLE))", std::nullopt}},
      {I::Export{"parquet"}, "Exporting the view as Parquet. Pick where to save it.", std::nullopt, std::nullopt,
       UiAct{"export", "parquet"}},
      {I::Export{"chunked"}, "Exporting the view as CSV files in parts. Pick where to save it.", std::nullopt,
       std::nullopt, UiAct{"export", "chunked"}},
      {I::Replace{"Region", "n/a", "Unknown"}, "Replaced \"n/a\" with \"Unknown\" in Region.",
       Op::Replace{"Region", "n/a", "Unknown", false, false}},
      {I::Clean{"Email", "email"}, "Normalized email addresses in Email.", Op::Clean{"Email", "email"}},
      {I::Clean{"Name", "bogus"}, "Made Title Case Name.", Op::Clean{"Name", "bogus"}},
      {I::Dedupe{{"Email", "Phone"}}, "Removed rows repeating Email, Phone.", Op::Dedupe{{"Email", "Phone"}}},
      {I::Split{"Tags", " | "}, "Splitting Tags on the pipe.", std::nullopt, std::nullopt, UiAct{"split", "Tags\t | "}},
      {I::Split{"Code", "::"}, "Splitting Code on the separator.", std::nullopt, std::nullopt,
       UiAct{"split", "Code\t::"}},
      {I::FillDown{"", ""}, "Filling the selected column down to the last row.", std::nullopt, std::nullopt,
       UiAct{"filldown", ""}},
      {I::FillDown{"Id", "1"}, "Numbering Id from 1, counting up by 1.", std::nullopt, std::nullopt,
       UiAct{"filldown", "Id\t1"}},
      {I::DateFormat{"", "%d/%m/%Y"},
       "Opening the date format picker, set to 10/09/2026. It will show you how your dates are being read, and how "
       "many cells cannot be read at all, before anything changes.",
       std::nullopt, std::nullopt, UiAct{"dateformat", "\t%d/%m/%Y"}},
      {I::Pivot{"Region", "Year", "Sales", "sum"},
       "Opening the pivot panel with Region as rows and Year as columns." + took_tip, std::nullopt, std::nullopt,
       UiAct{"pivot", "Region\tYear\tSales\tsum"}},
      {I::Pivot{"Region", std::nullopt, std::nullopt, std::nullopt},
       "Opening the pivot panel with Region as rows." + took_tip, std::nullopt, std::nullopt,
       UiAct{"pivot", "Region\t\t\t"}},
      {I::Rename{"Cust", ""}, "Opening the rename box for Cust.", std::nullopt, std::nullopt,
       UiAct{"renamecol", "Cust"}},
      {I::Rename{"Cust", "Customer"}, "Renamed Cust to Customer.", Op::RenameColumn{"Cust", "Customer"}},
      {I::Total{"", "avg"}, "Added a Average row at the bottom for every number column.", std::nullopt, std::nullopt,
       UiAct{"totals", "\tavg"}},
      {I::Total{"Sales", "stddev"}, "Added the Standard deviation of Sales at the bottom.", std::nullopt,
       std::nullopt, UiAct{"totals", "Sales\tstddev"}},
      {I::Highlight{"Amount", "gt", "500", "green", true}, "Coloured the rows where Amount is more than 500." +
       coloured_tail, std::nullopt, std::nullopt, UiAct{"highlight", "Amount\tgt\t500\tgreen\trow"}},
      {I::Highlight{"Amount", "", "", "none", false}, "Took the colours off Amount.", std::nullopt, std::nullopt,
       UiAct{"highlight", "Amount\t\t\tnone\tcell"}},
      {I::Format{"Price", "eur"}, "Showing Price in euros. The values themselves are unchanged.", std::nullopt,
       std::nullopt, UiAct{"format", "Price\teur"}},
      {I::Format{"Price", "plain"},
       "Took the number format off Price, so it shows the values as they are in the file.", std::nullopt,
       std::nullopt, UiAct{"format", "Price\tplain"}},
      {I::Format{"Price", "sci"}, "Showing Price as typed. The values themselves are unchanged.", std::nullopt,
       std::nullopt, UiAct{"format", "Price\tsci"}},
      {I::Rule{"Age", "lt", "0", "age must not be negative"},
       "Showing the rows that break the rule: age must not be negative.", Op::Filter{"Age", "lt", "0"}},
      {I::Freeze{""}, "Unfroze the columns.", std::nullopt, std::nullopt, UiAct{"freeze", ""}},
      {I::Open{"xsearch", "acme"}, "Searching every open file for acme.", std::nullopt, std::nullopt,
       UiAct{"xsearch", "acme"}},
      {I::Open{"splitfile", ""}, "Opening split by column. Pick the column to split on.", std::nullopt, std::nullopt,
       UiAct{"splitfile", ""}},
      {I::Open{"Wizard", "x"}, "Opening that panel.", std::nullopt, std::nullopt, UiAct{"Wizard", "x"}},
      {I::Refuse{"off topic"},
       "I only answer questions about the file you have open. Try asking about one of its columns.", std::nullopt,
       std::nullopt, std::nullopt, false},
      {I::FixRogue{"", "x"}, "Checking every column for values that break the pattern."},
      {I::GoTo{"12,000"}, "Jumping to row 12,000.", std::nullopt, std::nullopt, UiAct{"goto", "12,000"}},
  };
  for (const Held& c : cases) {
    // The rows share the checks below, so the intent's compact text is what tells which row
    // failed.
    SCOPED_TRACE(c.intent.compact());
    // `plan` gets the intent and no schema, so the column names in the reply are the ones the
    // intent holds.
    const Answer a = plan(c.intent);
    // EXPECT rather than ASSERT, so one run reports each part that differs and goes on to the next
    // row.
    EXPECT_EQ(a.say, c.say);
    EXPECT_EQ(a.op, c.op);
    EXPECT_EQ(a.chart, c.chart);
    EXPECT_EQ(a.ui, c.ui);
    EXPECT_EQ(a.ok, c.ok);
  }
}

// A query becomes view intents as a whole or not at all. Sorting by `amount desc, region` gives
// nothing, rather than a sort on the first column with the second dropped, because a partial
// result would show other rows or another order than the query asked for.
TEST(PlannerHeldOut, Queries) {
  // The second list is a subset of the first, and the columns that accepted cases compare with `>`
  // or `<` are all in it. The names are chosen to collide: "Total" is the start of "Total Sales",
  // "amount" differs in case from the `Amount` a query uses, and the last one has quotes inside
  // it.
  const Schema schema = Schema::make({"Region", "Unit Price", "Total", "Total Sales", "amount", "City", "Qty",
                                      "Notes", "Say \"hi\""},
                                     {"Unit Price", "Total", "Total Sales", "amount", "Qty"});
  struct Case {
    std::string sql;
    // `std::nullopt` means the query cannot be expressed as intents, which is not the same as an
    // empty list.
    std::optional<std::vector<Intent>> want;
  };
  // Filters come first and the sort last, and a column is returned in the schema's spelling:
  // `region` gives "Region". A doubled quote stands for one, so `'%o''brien%'` gives `o'brien`.
  // LIKE is accepted only as plain text between two `%`; an inner `_` or no text at all is
  // refused. The `and` inside 'Salt and Pepper' does not split the condition. Numbers are plain
  // decimals such as -2.5, so `0x10` and `nan` are refused, as are `>=` and `<=`. Keywords pass in
  // all upper or all lower case, but `wHeRe` does not.
  const Case cases[] = {
      {R"(select * from VIEW where "Unit Price" > 9.5 order by "Unit Price" asc)",
       std::vector<Intent>{I::Filter{"Unit Price", "gt", "9.5"}, I::Sort{"Unit Price", false}}},
      {"SELECT  *  FROM view\n WHERE region <> 'East' ;;", std::vector<Intent>{I::Filter{"Region", "not_equals", "East"}}},
      {"select * from view where city ilike '%o''brien%'", std::vector<Intent>{I::Filter{"City", "contains", "o'brien"}}},
      {"select * from view where amount >= 10", std::nullopt},
      {"select * from view where amount <= 10", std::nullopt},
      {"select * from view where amount > 0x10", std::nullopt},
      {"select * from view where city = 'Salt and Pepper' and qty < 3",
       std::vector<Intent>{I::Filter{"City", "equals", "Salt and Pepper"}, I::Filter{"Qty", "lt", "3"}}},
      {"select * from view where notes = 'this or that'", std::nullopt},
      {R"(select * from view where TRY_CAST("Total Sales" AS DOUBLE) > 100)",
       std::vector<Intent>{I::Filter{"Total Sales", "gt", "100"}}},
      {"select * from view where try_cast(amount as double) < 5", std::vector<Intent>{I::Filter{"amount", "lt", "5"}}},
      {"select * from view order by Amount DESC", std::vector<Intent>{I::Sort{"amount", true}}},
      {"select * from view order by amount desc, region", std::nullopt},
      {"select * from view where region like '%a_b%'", std::nullopt},
      {"select * from view where region like '%%'", std::nullopt},
      {"select * from view where region not like '%East%'",
       std::vector<Intent>{I::Filter{"Region", "not_contains", "East"}}},
      {"select region from view", std::nullopt},
      {"select * from view where amount > -2.5", std::vector<Intent>{I::Filter{"amount", "gt", "-2.5"}}},
      {"select * from view WHERE amount = 3", std::vector<Intent>{I::Filter{"amount", "equals", "3"}}},
      {"select * from view wHeRe amount = 3", std::nullopt},
      {"select * from view where amount = nan", std::nullopt},
      {R"(select * from view where "Say ""hi""" = '')", std::vector<Intent>{I::Filter{"Say \"hi\"", "equals", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Compares the optionals themselves, so a refused query matches only a case that wants
    // `std::nullopt`.
    EXPECT_EQ(view_ops_from_sql(c.sql, schema), c.want);
  }
  // Outer spaces and the quotes come off before the name is looked up; a name the schema lacks
  // gives nothing, even when it is well quoted.
  EXPECT_EQ(column_in(R"(  "Unit Price" )", schema), "Unit Price");
  EXPECT_EQ(column_in(R"("nope")", schema), std::nullopt);
  EXPECT_EQ(literal("'it''s'"), "it's");
  // An empty literal is a value, unlike the two `std::nullopt` results below.
  EXPECT_EQ(literal("''"), "");
  // A single quote is both the first and the last character, so checking only the two ends would
  // take it for a quoted string.
  EXPECT_EQ(literal("'"), std::nullopt);
  // A number stays text and loses only the spaces around it; a bare word is neither a number nor
  // quoted, so it gives nothing.
  EXPECT_EQ(literal("  42 "), "42");
  EXPECT_EQ(literal("abc"), std::nullopt);
}

// Known shapes of expression get a phrase of their own. What matches none of them keeps its
// structure, with casts to DOUBLE unwrapped and underscores turned into spaces, as in "a - b c".
TEST(PlannerHeldOut, Wording) {
  // The yes/no phrase needs a cast column compared with `<` or `>`. The row with a bare `x = 1`
  // has neither, so its text comes back unchanged, and so does the unfinished `year(`.
  const std::pair<std::string, std::string> cases[] = {
      {R"(split_part(trim("full_name"), ' ', 1))", "the first word of full name"},
      {R"(regexp_extract(trim("Name"), '([^ ]+)$', 1))", "the last word of Name"},
      {R"(length("Code"))", "the length of Code"},
      {R"(CASE WHEN TRY_CAST("Score" AS DOUBLE) < 50 THEN 'yes' ELSE 'no' END)",
       "yes where Score is under 50, otherwise no"},
      {R"(TRY_CAST("a" AS DOUBLE) - TRY_CAST("b_c" AS DOUBLE))", "a - b c"},
      {"year(", "year("},
      {"CASE WHEN x = 1 THEN 'yes' ELSE 'no' END", "CASE WHEN x = 1 THEN 'yes' ELSE 'no' END"},
  };
  for (const auto& [expr, words] : cases) EXPECT_EQ(readable_expr(expr), words) << expr;
  // Unwrapping repeats until no wrapper is left: two casts come off, then the quotes, and `x_y` is
  // shown as "x y".
  EXPECT_EQ(inner_col(R"(TRY_CAST(TRY_CAST("x_y" AS DOUBLE) AS DOUBLE))"), "x y");
}

}  // namespace
}  // namespace zarnu::nl
