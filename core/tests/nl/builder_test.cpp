/*
 * Checks build, which turns an action key and a list of text values, read by position, into one
 * typed intent or a sentence for the user. Rows of key, values and expected result go through run,
 * which calls build with the shared sales schema unless given another and compares the whole
 * result. The tests cover absent and blank values, column matching, fixed vocabularies, and the
 * clean-up of charts, highlights, rules and dates. Some rows break two rules at once, which fixes
 * the order of the checks.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "nl/build.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;
using Values = std::vector<std::string>;
using Built = std::expected<Intent, std::string>;

// Money and mostly-number columns count for a total but not for a chart's measure.
const Schema& sales() {
  // Each way a column can count as a number has its own example: Price in the numeric set, Revenue
  // through with_kinds and Score Text through with_mostly. "Column 1" and "total_sales" also serve
  // the name clashes in NewColumns.
  static const Schema s = Schema::make({"Region", "Price", "Revenue", "Order Date", "Email", "age", "Column 1",
                                        "total_sales", "Score Text"},
                                       {"Price", "age", "total_sales"})
                              .with_kinds({"Order Date"}, {"Revenue"})
                              .with_mostly({"Score Text"});
  return s;
}

std::unexpected<std::string> no(std::string text) {
  return std::unexpected(std::move(text));
}

// The sentence comes from no_such_column itself, so these rows prove which name is reported, not
// how the message is worded. Charts word it differently and spell it out in their rows.
std::unexpected<std::string> no_col(std::string_view name) {
  return no(no_such_column(name, sales()));
}

std::string which_values(std::string_view col) {
  const std::string c(col);
  return "Tell me which values in " + c + " to highlight, for example \"highlight " + c + " over 100000 in red\".";
}

// A list shorter than the slots means absent values, which is not the same as empty ones: filter
// without its third value reports "missing value 2", while an empty third value asks for the value
// to filter by.
struct Case {
  std::string key;
  Values values;
  Built want;
};

void run(const std::vector<Case>& cases, const Schema& schema = sales()) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + testing::PrintToString(c.values));
    const Built got = build(c.key, c.values, schema);
    // The message tests got first because error() may only be called when no value is held.
    EXPECT_EQ(got, c.want) << (got ? got->compact() : got.error());
  }
}

// The number in the message is a position counted from zero, so "missing value 2" is the third
// value. When several are absent, the one read first is named: chart with two values reports 2,
// not 3. Its fifth value, the split, may be left out.
TEST(BuilderBuild, MissingValuesNameTheirIndexAndKey) {
  run({
      {"filter", {"Region", "equals"}, no("missing value 2 for 'filter'")},
      {"sort", {}, no("missing value 0 for 'sort'")},
      {"chart", {"Region", "sum", "Price"}, no("missing value 3 for 'chart'")},
      {"chart", {"Region", "sum"}, no("missing value 2 for 'chart'")},
      {"mask", {"Email"}, no("missing value 1 for 'mask'")},
      {"summarize", {}, no("missing value 0 for 'summarize'")},
      // The method is read before the column.
      {"clean", {}, no("missing value 1 for 'clean'")},
      {"split", {"Email"}, no("missing value 1 for 'split'")},
      {"rename", {"age"}, no("missing value 1 for 'rename'")},
      {"date_format", {"Order Date"}, no("missing value 1 for 'date_format'")},
      {"replace", {}, no("missing value 0 for 'replace'")},
      {"replace", {"a", "b"}, no("missing value 2 for 'replace'")},
      {"rule", {"age", "gt"}, no("missing value 2 for 'rule'")},
      {"redact_rule", {}, no("missing value 0 for 'redact_rule'")},
      {"redact_cols", {}, no("missing value 0 for 'redact_cols'")},
      {"fill_down", {}, no("missing value 0 for 'fill_down'")},
      {"tonumber", {}, no("missing value 0 for 'tonumber'")},
      {"find", {}, no("missing value 0 for 'find'")},
      {"goto", {}, no("missing value 0 for 'goto'")},
      {"export", {}, no("missing value 0 for 'export'")},
      {"dedupe", {}, no("missing value 0 for 'dedupe'")},
  });
}

// Absent, empty and blank are three different inputs, and the key decides which of them count as
// nothing. Find trims, so spaces alone are refused; split does not, so one space is a real
// separator. Moving a trim changes which of these rows are refused.
TEST(BuilderBuild, BlankEmptyAndAbsentValues) {
  // Empty text often means unset: replace gets no column, dedupe an empty key list and pivot four
  // unset fields. A single space is still text there, so dedupe looks it up as a column and fails,
  // while pivot keeps it without a lookup. Some gaps get a default: a blank clean method becomes
  // "trim" and an absent total becomes "sum". Flags need their exact word, so "yes" leaves the
  // rogue flag false where "good" sets it.
  run({
      // An untrimmed value: only the empty text is refused.
      {"filter", {"Region", "equals", " "}, I::Filter{"Region", "equals", " "}},
      {"filter", {"Region", "equals", ""}, no("Tell me the value to filter by.")},
      {"replace", {" ", "", ""}, I::Replace{std::nullopt, " ", ""}},
      {"replace", {"", "x", ""}, no("Tell me what to look for.")},
      {"split", {"Email", " "}, I::Split{"Email", " "}},
      {"split", {"Email", ""}, no("Tell me what to split on, such as a comma or a space.")},
      {"dedupe", {""}, I::Dedupe{}},
      {"dedupe", {" "}, no_col(" ")},
      {"pivot", {"", "", "", ""}, I::Pivot{}},
      {"pivot", {}, I::Pivot{}},
      {"pivot", {" "}, I::Pivot{" ", std::nullopt, std::nullopt, std::nullopt}},
      {"smart_chart", {}, I::SmartChart{"", "", false}},
      {"smart_chart", {"", "split"}, I::SmartChart{"", "", true}},
      // Trimmed first.
      {"find", {" \t "}, no("Tell me what to look for.")},
      {"find", {"  acme\t"}, I::Find{"acme"}},
      {"rename", {"  ", "x"}, no("Tell me which column to rename.")},
      {"rename", {"AGE", "  "}, I::Rename{"age", ""}},
      {"tonumber",
       {" "},
       no("Tell me which column to force to numbers, for example \"force the revenue column to numbers\".")},
      {"fill_down", {" "}, I::FillDown{"", ""}},
      {"date_format", {" ", "iso"}, I::DateFormat{"", "%Y-%m-%d"}},
      {"rule", {" ", "gt", "1"}, no("Tell me which column the rule is about.")},
      {"clean", {"Email", " "}, I::Clean{"Email", "trim"}},
      // The column-first group: a blank or absent column is the empty column.
      {"rogue", {}, I::Rogue{"", false}},
      {"rogue", {" ", "good"}, I::Rogue{"", true}},
      {"rogue", {"Price", "yes"}, I::Rogue{"Price", false}},
      {"freeze", {}, I::Freeze{""}},
      {"total", {}, I::Total{"", "sum"}},
      {"total", {"", "count"}, I::Total{"", "count"}},
      {"fix_rogue", {}, no("Tell me which column to fix.")},
      {"fix_rogue", {"Price"}, I::FixRogue{"Price", ""}},
      {"format", {" ", "usd"}, no("Tell me which column to format.")},
      {"highlight", {"", "gt", "5", "red"}, no("Tell me which column to highlight.")},
      {"goto", {" 12,000 "}, I::GoTo{" 12,000 "}},
  });
}

// Columns are matched loosely and returned as the schema spells them, so "regon" finds Region.
// Vocabulary words must match exactly: "Equals", "FULL" and " full" are all refused. Keep the two
// kinds of lookup apart.
TEST(BuilderBuild, ColumnsAndVocabularies) {
  // For clean, a blank column is reported before an unknown method, so "strip" without a column
  // asks for the column, and a known method shapes the example in that sentence. Total needs a
  // number-like column for "sum" and "avg" but takes any column for "count", which is why Region
  // passes only there. The redact_cols text is cut at tabs, its pieces trimmed and the empty ones
  // dropped; Phone and Name are not in the schema, so these names are not looked up.
  run({
      {"filter", {"regon", "gt", "1"}, I::Filter{"Region", "gt", "1"}},
      {"filter", {"Weight", "gt", "1"}, no_col("Weight")},
      {"filter", {"", "gt", "1"}, no_col("")},
      {"filter", {"Region", "=", "West"}, no("I did not understand the comparison '='.")},
      {"filter", {"Region", "Equals", "West"}, no("I did not understand the comparison 'Equals'.")},
      {"sort", {"price", "desc"}, I::Sort{"Price", true}},
      {"sort", {"price", "descending"}, no("I did not understand the sort direction 'descending'.")},
      {"summarize", {"email"}, I::Summarize{"Email"}},
      {"unmask", {"Weight"}, no_col("Weight")},
      {"hide", {"score text"}, I::Hide{"Score Text"}},
      {"mask", {"email", "age_bracket"}, I::Mask{"Email", "age_bracket"}},
      {"mask", {"email", " full"}, no("I do not know the masking style ' full'.")},
      {"mask", {"email", "FULL"}, no("I do not know the masking style 'FULL'.")},
      {"export", {"xlsx"}, I::Export{"xlsx"}},
      {"export", {"pdf"}, no("I cannot export as pdf")},
      {"replace", {"n/a", "x", "regon"}, I::Replace{"Region", "n/a", "x"}},
      {"replace", {"n/a", "x", "Weight"}, no_col("Weight")},
      {"clean", {"Email", "email"}, I::Clean{"Email", "email"}},
      {"clean", {"Email", "EMAIL"}, no("I do not know how to \"EMAIL\" a column")},
      {"clean", {"Weight", "upper"}, no_col("Weight")},
      {"clean",
       {"", "lower"},
       no("Tell me which column to make lower case, for example \"make lower case the region column\".")},
      {"clean",
       {" ", ""},
       no("Tell me which column to trim the spaces in, for example \"trim the spaces in the region column\".")},
      {"clean", {"", "strip"}, no("Tell me which column to clean, for example \"clean the region column\".")},
      {"format", {"Price", "percent"}, I::Format{"Price", "percent"}},
      {"format", {"Price", ""}, no("I do not know the number format ''.")},
      {"total", {"Revenue", "sum"}, I::Total{"Revenue", "sum"}},
      {"total", {"score text", "avg"}, I::Total{"Score Text", "avg"}},
      {"total", {"Region", "sum"}, no("Region is not a number column, so it cannot be totalled.")},
      {"total", {"Region", "count"}, I::Total{"Region", "count"}},
      {"total", {"Price", "median"}, no("I cannot total a column using 'median'.")},
      {"total", {"Weight", "sum"}, no_col("Weight")},
      {"dedupe", {"EMAIL"}, I::Dedupe{{"Email"}}},
      {"dedupe", {"Weight"}, no_col("Weight")},
      {"redact_cols", {"Email\t Phone \t\tName"}, I::RedactColumns{{"Email", "Phone", "Name"}}},
      {"redact_cols", {""}, I::RedactColumns{}},
      {"redact_rule", {" HIPAA "}, I::RedactRule{" HIPAA "}},
      {"smart_chart", {"Weight"}, no_col("Weight")},
      {"refuse", {}, I::Refuse{"off_topic"}},
      {"join", {"x"}, I::Join{}},
      {"redact", {}, I::Redact{}},
      {"tidy", {"a", "b", "c"}, I::Tidy{}},
  });
}

// The order of the steps decides these results. The measure is settled first, then the kind, and
// tests on what a kind needs must see the measure and split as they stand after dropping.
TEST(BuilderBuild, ChartRules) {
  // Take "count", "Price", "waterfall": the count drops Price, so the waterfall has no amount left
  // and is refused, though a measure was given. Likewise the split "region" equals the charted
  // column and is dropped, which leaves grouped-bar without its second column. A line chart can do
  // without a split, so "regon", which also resolves to Region, just disappears there. An unknown
  // split such as "Weight" is refused, not dropped.
  run({
      {"chart", {"Region", "sum", "price", "bar"}, I::Chart{"Region", "Price", "sum", "bar", std::nullopt}},
      // Only the numeric set is a measure here, though total takes money and mostly-number columns.
      {"chart", {"Region", "sum", "Revenue", "bar"}, no("'Revenue' is not a number column, so it cannot be totalled")},
      {"chart",
       {"Region", "avg", "score text", "bar"},
       no("'Score Text' is not a number column, so it cannot be totalled")},
      {"chart", {"Region", "sum", "Weight", "bar"}, no("there is no column called 'Weight'")},
      {"chart", {"Region", "Sum", "Price", "bar"}, no("I did not understand 'Sum' as a way to add things up.")},
      {"chart", {"Region", "sum", "Price", "doughnut"}, no("I do not know a 'doughnut' chart.")},
      // "count" drops the measure, and no measure makes the aggregate a count.
      {"chart", {"Region", "count", "Price", "bar"}, I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {"chart", {"Region", "sum", "none", "bar"}, I::Chart{"Region", std::nullopt, "count", "bar", std::nullopt}},
      {"chart", {"Region", "stddev", "", "auto"}, I::Chart{"Region", std::nullopt, "count", "auto", std::nullopt}},
      {"chart", {"Region", "sum", "Price", "waterfall"}, I::Chart{"Region", "Price", "sum", "waterfall", std::nullopt}},
      {"chart",
       {"Region", "count", "Price", "waterfall"},
       no("A waterfall chart needs a number to chart. Name the amount in your request.")},
      {"chart", {"Region", "sum", "Price", "line", "age"}, I::Chart{"Region", "Price", "sum", "line", "age"}},
      {"chart", {"Region", "sum", "Price", "line", "none"}, I::Chart{"Region", "Price", "sum", "line", std::nullopt}},
      {"chart", {"Region", "sum", "Price", "line", "regon"}, I::Chart{"Region", "Price", "sum", "line", std::nullopt}},
      {"chart", {"Region", "sum", "Price", "line", "Weight"}, no("there is no column called 'Weight'")},
      {"chart", {"Region", "sum", "Price", "sankey", "Email"}, I::Chart{"Region", "Price", "sum", "sankey", "Email"}},
      {"chart",
       {"Region", "sum", "Price", "sankey"},
       no("a sankey chart compares two columns, so it needs a second column to split by")},
      // A split equal to the column is dropped before the two-column test.
      {"chart",
       {"Region", "sum", "Price", "grouped-bar", "region"},
       no("a grouped-bar chart compares two columns, so it needs a second column to split by")},
      // The measure is checked before the kind.
      {"chart", {"Region", "sum", "Revenue", "nope"}, no("'Revenue' is not a number column, so it cannot be totalled")},
  });
}

// A new name clashes if it differs from an existing one only in case or in space, hyphen or
// underscore: "Total Sales" meets total_sales. The loose matching used to find columns would be
// wrong here, as it could block a fresh name like "Region2".
TEST(BuilderBuild, NewColumns) {
  run({
      {"add", {"  Margin ", "  Price - 1 "}, I::Add{"Margin", "Price - 1"}},
      {"add", {"Margin", "  "}, I::Add{"Margin", "''"}},
      {"add", {}, I::Add{"Column 2", "''"}},
      {"add", {" "}, I::Add{"Column 2", "''"}},
      {"add", {"Total Sales", "1"}, no("There is already a column called \"total_sales\". Choose a different name.")},
      {"add", {"ORDER-DATE", "1"}, no("There is already a column called \"Order Date\". Choose a different name.")},
      // A near name is not taken.
      {"add", {"Region2", "1"}, I::Add{"Region2", "1"}},
  });
  // The first two names take numbers 1 and 2 despite their case and hyphen. The default name is
  // the first gap, so it is "Column 3" and not one past the highest, 4.
  const Schema taken = Schema::make({"column 1", "COLUMN-2", "Column 4"}, {});
  run({{"add", {}, I::Add{"Column 3", "''"}}}, taken);
}

// A colour phrase at the end of the value is cut off before the value is stored, but the colour
// itself comes from the fourth value: "100 in red" with "warn" gives 100 in yellow. Tone words map
// to colours, and "gray", which is not known, falls back to red.
TEST(BuilderBuild, Highlights) {
  // Each colour is tried once at the end of the text. In "100 in blue in red", red is cut, then
  // blue, leaving "100". In "100 in red in blue", red is tried while blue still stands at the end,
  // so only blue goes and "100 in red" remains. The tone "none" is handled after the column
  // lookup, so "Weight" still fails, but before the tests for a blank column or value. "price in
  // red" shrinks to the column's own name, which is no value to compare with.
  run({
      {"highlight", {"price", "gt", "100 in red", "warn"}, I::Highlight{"Price", "gt", "100", "yellow", false}},
      {"highlight", {"Price", "lt", " 50 AS Teal ", "teal"}, I::Highlight{"Price", "lt", "50", "teal", false}},
      {"highlight", {"Price", "gt", "10 blue", "good"}, I::Highlight{"Price", "gt", "10", "green", false}},
      {"highlight", {"Region", "eq", "dark red", "gray"}, I::Highlight{"Region", "eq", "dark", "red", false}},
      // Colours are cut in the vocabulary's order: red before blue.
      {"highlight", {"Price", "gt", "100 in blue in red", "red"}, I::Highlight{"Price", "gt", "100", "red", false}},
      {"highlight",
       {"Price", "gt", "100 in red in blue", "red"},
       I::Highlight{"Price", "gt", "100 in red", "red", false}},
      // Comparisons as stored.
      {"highlight", {"Region", "contains", "x", "teal"}, I::Highlight{"Region", "has", "x", "teal", false}},
      {"highlight", {"Region", "equals", "x", "pink"}, I::Highlight{"Region", "eq", "x", "pink", false}},
      {"highlight", {"Region", "not_contains", "x", "gold"}, I::Highlight{"Region", "eq", "x", "red", false}},
      {"highlight", {"Region", "", "x", ""}, I::Highlight{"Region", "eq", "x", "red", false}},
      {"highlight", {"Region", "has", "x"}, I::Highlight{"Region", "has", "x", "red", false}},
      // "none" takes the colours off at once, whatever else is given.
      {"highlight", {"", "", "", "none"}, I::Highlight{"", "", "", "none", false}},
      {"highlight", {"Price", "gt", "red", "none"}, I::Highlight{"Price", "", "", "none", false}},
      {"highlight", {"Weight", "", "", "none"}, no_col("Weight")},
      // No usable value: empty, the column itself, or a colour alone.
      {"highlight", {"Price", "gt", "price in red", "warn"}, no(which_values("Price"))},
      {"highlight", {"Price", "gt", "prices", "red"}, no(which_values("Price"))},
      {"highlight", {"Price", "gt", "RED", "red"}, no(which_values("Price"))},
      {"highlight", {"Price", "gt", "Amber", "red"}, no(which_values("Price"))},
      {"highlight", {"Price", "gt"}, no(which_values("Price"))},
  });
}

// A rule stores the comparison that marks a bad value, while its message states what is allowed:
// "lt" with 18 reads "must be at least 18". The wording for negatives depends on the exact text
// "0", so "0.0" gets the general sentence. Values are not trimmed, hence the two spaces at the end
// of the message for " ".
TEST(BuilderBuild, RulesDatesAndStarts) {
  // Date names such as "iso" match exactly and turn into patterns; other text is itself taken as a
  // pattern, so "ISO" fails for having no date pieces. A fill_down start is trimmed but kept as
  // text, sign included. One that is not a whole number, or is one past the 64-bit limit at
  // 9223372036854775808, becomes an empty start and does not cause a refusal.
  run({
      {"rule", {"AGE", "lt", "0"}, I::Rule{"age", "lt", "0", "age can't be negative"}},
      {"rule", {"age", "lt", "0.0"}, I::Rule{"age", "lt", "0.0", "age must be at least 0.0"}},
      {"rule", {"age", "lt", "18"}, I::Rule{"age", "lt", "18", "age must be at least 18"}},
      {"rule", {"age", "gt", "120"}, I::Rule{"age", "gt", "120", "age can't be more than 120"}},
      {"rule", {"email", "not_contains", "@"}, I::Rule{"Email", "not_contains", "@", "Email must contain @"}},
      {"rule", {"email", "contains", " "}, I::Rule{"Email", "contains", " ", "Email must not contain  "}},
      {"rule", {"age", "equals", "1"}, no("I did not understand the rule 'equals'.")},
      {"rule", {"age", "lt", ""}, no("Tell me what the rule allows.")},
      {"rule", {"Weight", "lt", "1"}, no_col("Weight")},
      {"date_format", {"order date", "iso_stamp"}, I::DateFormat{"Order Date", "%Y-%m-%dT%H:%M:%S"}},
      {"date_format", {"order date", "%d %b %Y"}, I::DateFormat{"Order Date", "%d %b %Y"}},
      {"date_format",
       {"order date", "ISO"},
       no("That pattern has no date pieces in it. Add something like %Y for the year.")},
      {"date_format", {"order date", ""}, no("Type a pattern, such as %d %b %Y.")},
      {"date_format",
       {"order date", "%Y %"},
       no("That pattern ends in a stray %. Follow it with a piece such as Y, m or d.")},
      {"date_format", {"Weight", "iso"}, no_col("Weight")},
      // A start is a whole number that fits 64 bits, or nothing.
      {"fill_down", {"Region", "-12"}, I::FillDown{"Region", "-12"}},
      {"fill_down", {"Region", " +7 "}, I::FillDown{"Region", "+7"}},
      {"fill_down", {"Region", "+"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region", "-"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region", "2x"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region", "1e3"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region", "9223372036854775807"}, I::FillDown{"Region", "9223372036854775807"}},
      {"fill_down", {"Region", "-9223372036854775808"}, I::FillDown{"Region", "-9223372036854775808"}},
      {"fill_down", {"Region", "9223372036854775808"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Region"}, I::FillDown{"Region", ""}},
      {"fill_down", {"Weight", "1"}, no_col("Weight")},
  });
}

TEST(BuilderBuild, KeysAreExact) {
  for (std::string_view panel : panel_keys) {
    SCOPED_TRACE(panel);
    EXPECT_EQ(build(panel, Values{}, sales()), Built(I::Open{std::string(panel), ""}));
    // Only the first value is used, with its spaces kept; further values are ignored.
    EXPECT_EQ(build(panel, Values{" acme ", "more"}, sales()), Built(I::Open{std::string(panel), " acme "}));
  }
  run({
      {"goto", {"12"}, I::GoTo{"12"}},
      {"tonumber", {"price"}, I::ToNumber{"Price"}},
      {"redact_cols", {"Email"}, I::RedactColumns{{"Email"}}},
  });
  // The values would suit many actions, so a refusal here can only come from the key. The
  // underscore forms must fail although goto, tonumber and redact_cols work, and the empty key
  // gets the same sentence with nothing between the quotes.
  for (std::string key :
       {"go_to", "to_number", "redact_columns", "ask_or_refuse", "unsupported", "open", "Filter", "settings", ""}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(build(key, Values{"Price", "x"}, sales()), Built(no("I do not know how to do '" + key + "' yet.")));
  }
}

}  // namespace
}  // namespace zarnu::nl
