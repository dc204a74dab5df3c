/*
 * Checks the sentence shown for each step of a file's history, together with the column it
 * concerns and the family it belongs to. One table pairs an operation with all three answers, and
 * a single loop asks label_for, target_of and kind_of about it. The three functions work from the
 * operation alone, without the data, so any count in a label must be found in the operation
 * itself. A second test covers names and values that must come through unchanged.
 */
#include "state/label.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zarnu::state {
namespace {

using S = std::string;

TEST(StepLabels, EveryTemplateWithTargetAndKind) {
  // Words outside the usual set still give a sentence: the filter "starts" reads like "contains",
  // the cleaning "shout" reads as Title Case, and the colour "nope" reads as red. Pink and blue
  // appear under their own names, while warn becomes yellow and good becomes green. A date pattern
  // is shown through a sample day, or as the bare pattern, as with %Y.%m.
  const struct {
    // Positions in an operation start at 0 but labels count from 1, so Edit{0, ...} is "row 1" and
    // MoveColumn to 0 is "position 1". The values of one_of are separated by the byte \x01: Paris,
    // Rome, an empty one and Oslo make four, shown as two names "and 2 more". The explicit length
    // of 6 keeps the trailing separator, whose empty value is shown as (blank).
    Op op;
    // Counts need care. The first paste changes three cells and adds rows holding x, y, z and one
    // blank; blanks are not counted, so 3 + 3 gives 6. Painting multiplies rows by columns, 2 x 2
    // = 4 cells, but counts rows when no column is named. Fill down uses the number stored after
    // the ranges: the same range gives "1 row" or "3 rows". Only a count of one takes the
    // singular, so zero reads "0 cells".
    S label;
    // The column as it was called before the step, so a rename from Nm to Name gives "Nm". Several
    // columns are joined with commas, a paste gives the column of its first changed cell, and a
    // replace without a column gives "every column". Steps on whole rows, and those that name no
    // column, give an empty string.
    S target;
    // Broader than the operation: undoing a filter is still "filter", merging spellings counts as
    // "replace", pasting and filling down as "fill", and painting, highlighting and removing
    // colours as "colour".
    S kind;
  } cases[] = {
      {Op::Filter{"Price", "bad", "number"}, "Showing rows with a problem in Price", "Price", "filter"},
      {Op::Filter{"Price", "good", "number"}, "Hid the rows with a problem in Price", "Price", "filter"},
      {Op::Filter{"City", "contains", "ar"}, "Kept rows where City contains \"ar\"", "City", "filter"},
      {Op::Filter{"City", "starts", "ar"}, "Kept rows where City contains \"ar\"", "City", "filter"},
      {Op::Filter{"City", "equals", ""}, "Kept rows where City is \"\"", "City", "filter"},
      {Op::Filter{"City", "not_equals", "Rome"}, "Kept rows where City is not \"Rome\"", "City", "filter"},
      {Op::Filter{"City", "not_contains", "x"}, "Kept rows where City does not contain \"x\"", "City", "filter"},
      {Op::Filter{"Age", "gt", "30"}, "Kept rows where Age is above \"30\"", "Age", "filter"},
      {Op::Filter{"Age", "lt", "3"}, "Kept rows where Age is below \"3\"", "Age", "filter"},
      {Op::Filter{"City", "one_of", S("Paris\x01Rome\x01\x01Oslo")},
       "Kept rows where City is one of \"Paris, Rome and 2 more\"", "City", "filter"},
      {Op::Filter{"City", "one_of", S("Paris\x01", 6)}, "Kept rows where City is one of \"Paris, (blank)\"", "City",
       "filter"},
      {Op::Unfilter{2}, "Removed a filter", "", "filter"},
      {Op::Sort{"Price", true}, "Sorted by Price, highest first", "Price", "sort"},
      {Op::Sort{"Price", false}, "Sorted by Price, lowest first", "Price", "sort"},
      {Op::Unsort{}, "Put the rows back in their original order", "", "sort"},
      {Op::Edit{0, "A", "x"}, "Edited A in row 1", "A", "edit"},
      {Op::DropColumn{"Notes"}, "Dropped Notes", "Notes", "drop"},
      {Op::AddColumn{"Total", "a + b", std::nullopt}, "Added a column called Total", "Total", "add"},
      {Op::AddColumn{"Total", "a + b", 0}, "Added a column called Total at position 1", "Total", "add"},
      {Op::Fill{"A", {}}, "Filled 0 cells in A", "A", "fill"},
      {Op::Fill{"A", {{3, "x"}}}, "Filled 1 cell in A", "A", "fill"},
      {Op::Mask{"Birth", "age_bracket"}, "Masked Birth, grouped into 10-year age bands", "Birth", "mask"},
      {Op::Mask{"SSN", "full"}, "Masked SSN, hidden completely", "SSN", "mask"},
      {Op::Mask{"SSN", "last4"}, "Masked SSN, keeping the last 4", "SSN", "mask"},
      {Op::Unmask{"SSN"}, "Unmasked SSN", "SSN", "unmask"},
      {Op::Replace{std::nullopt, "a", "b", false, false}, "Replaced \"a\" with \"b\" in every column", "every column",
       "replace"},
      {Op::Replace{"Name", "Mr ", "", true, false}, "Replaced \"Mr \" with \"\" in Name", "Name", "replace"},
      {Op::Standardize{"City", {{"paris", "Paris"}, {"PARIS", "Paris"}, {"rome", "Rome"}}},
       "Merged 3 spellings into 2 values in City", "City", "replace"},
      {Op::Standardize{"City", {{"paris", "Paris"}}}, "Merged 1 spelling into 1 value in City", "City", "replace"},
      {Op::Clean{"Name", "trim"}, "Trimmed the spaces from Name", "Name", "clean"},
      {Op::Clean{"Name", "email"}, "Normalized email addresses in Name", "Name", "clean"},
      {Op::Clean{"Name", "shout"}, "Made Title Case Name", "Name", "clean"},
      {Op::ToNumber{"Amount", ""}, "Forced Amount to numbers", "Amount", "tonumber"},
      {Op::ToNumber{"Amount", "0"}, "Forced Amount to numbers, anything else set to 0", "Amount", "tonumber"},
      {Op::FixBad{"Email", "email", ""}, "Cleared the problem values in Email", "Email", "fixbad"},
      {Op::FixBad{"Email", "email", "none"}, "Set the problem values in Email to \"none\"", "Email", "fixbad"},
      {Op::Dedupe{{"A", "B"}}, "Removed rows repeating A, B", "A, B", "dedupe"},
      {Op::Dedupe{{}}, "Removed duplicate rows", "", "dedupe"},
      {Op::DedupeNear{{"Name"}, {4, 9}}, "Removed 2 rows that nearly repeat Name", "Name", "dedupe"},
      {Op::DeleteRows{{7}}, "Deleted 1 row", "", "delete"},
      {Op::DeleteRows{{}}, "Deleted 0 rows", "", "delete"},
      {Op::Split{"Name", " ", {"First", "Last", "Rest"}}, "Split Name into First and Last and Rest", "Name", "split"},
      {Op::Paste{{{0, "A", "1"}, {1, "B", "2"}, {2, "A", "3"}}, {{"x", "", "y"}, {"z"}}},
       "Pasted 6 cells, adding 2 rows", "A", "fill"},
      {Op::Paste{{{0, "B", "1"}}, {{""}}}, "Pasted 1 cell, adding 1 row", "B", "fill"},
      {Op::Paste{{}, {}}, "Pasted 0 cells", "", "fill"},
      {Op::FillDown{"Region", {{3, 5, 0}}, 1, "North", "copy"}, "Filled Region down 1 row", "Region", "fill"},
      {Op::FillDown{"Region", {{3, 5, 0}}, 3, "North", "copy"}, "Filled Region down 3 rows", "Region", "fill"},
      {Op::DateFormat{"When", "%d/%m/%Y", "dmy"}, "Formatted When as 10/09/2026", "When", "date"},
      {Op::DateFormat{"When", "%Y.%m", "mdy"}, "Formatted When as %Y.%m", "When", "date"},
      {Op::AddRows{{{"a"}, {"b"}}, {}, std::nullopt}, "Added 2 rows", "", "addrows"},
      {Op::AddRows{{{"a"}}, {}, 5}, "Added 1 row", "", "addrows"},
      {Op::AddRows{{{"a"}}, {42}, std::nullopt}, "Recovered line 42 from the file", "", "addrows"},
      {Op::AddRows{{{"a"}, {"b"}, {"c"}}, {4, 8, 9}, std::nullopt}, "Recovered 3 skipped lines from the file", "",
       "addrows"},
      {Op::RenameColumn{"Nm", "Name"}, "Renamed Nm to Name", "Nm", "rename"},
      {Op::MoveColumn{"Name", 0}, "Moved Name to position 1", "Name", "movecol"},
      {Op::MoveRows{{1, 2}, std::nullopt}, "Moved 2 rows", "", "moverow"},
      {Op::MoveRows{{1}, 0}, "Moved 1 row", "", "moverow"},
      {Op::Highlight{"Amount", "gt", "100", "warn", true}, "Coloured the rows yellow where Amount is above 100",
       "Amount", "colour"},
      {Op::Highlight{"City", "eq", "Rome", "teal", false}, "Coloured the cells teal where City is \"Rome\"", "City",
       "colour"},
      {Op::Highlight{"City", "has", "ro", "nope", false}, "Coloured the cells red where City contains \"ro\"", "City",
       "colour"},
      {Op::Paint{{1, 2}, {"A", "B"}, "good"}, "Coloured 4 cells green", "A, B", "colour"},
      {Op::Paint{{1, 2}, {"A", "B"}, std::nullopt}, "Took the colour off 4 cells", "A, B", "colour"},
      {Op::Paint{{1}, {"A", "B"}, "blue"}, "Coloured 2 cells blue", "A, B", "colour"},
      {Op::Paint{{1}, {"A"}, "pink"}, "Coloured 1 cell in A pink", "A", "colour"},
      {Op::Paint{{1, 2, 3}, {}, "grey"}, "Coloured 3 rows grey", "", "colour"},
      {Op::Paint{{1}, {}, std::nullopt}, "Took the colour off 1 row", "", "colour"},
      {Op::Unhighlight{}, "Took off every colour", "", "colour"},
      {Op::Unhighlight{"Amount", "lt", "5"}, "Took the colour off Amount where it is below 5", "Amount", "colour"},
      {Op::Unhighlight{"Amount", std::nullopt, "5"}, "Took the colour off Amount", "Amount", "colour"},
      {Op::Unhighlight{"Amount", "eq", std::nullopt}, "Took the colour off Amount", "Amount", "colour"},
  };
  for (const auto& c : cases) {
    // The compact form of the operation is printed on failure, because many rows share the same
    // target and kind and those alone would not tell which one broke.
    EXPECT_EQ(label_for(c.op), c.label) << c.op.compact();
    EXPECT_EQ(target_of(c.op), c.target) << c.op.compact();
    EXPECT_EQ(kind_of(c.op), c.kind) << c.op.compact();
  }
}

// The accented name is two bytes in UTF-8, so raising or cutting single bytes in a label could
// damage it.
TEST(StepLabels, ColumnNamesAndValuesAreShownAsTheyAre) {
  // Non-ASCII names pass through; only a clean phrase has its first letter raised.
  EXPECT_EQ(label_for(Op::Clean{"\xC3\xA9tat", "lower"}), "Made lower case \xC3\xA9tat");
  EXPECT_EQ(label_for(Op::Sort{"\xC3\xA9tat", false}), "Sorted by \xC3\xA9tat, lowest first");
  // Quote marks and backslashes in the values are not escaped: the label puts its own quotes
  // around "q" and so shows two in a row on each side. The text is meant for reading and cannot be
  // parsed back.
  EXPECT_EQ(label_for(Op::Replace{"A", "\"q\"", "\\", false, true}), "Replaced \"\"q\"\" with \"\\\" in A");
}

}  // namespace
}  // namespace zarnu::state
