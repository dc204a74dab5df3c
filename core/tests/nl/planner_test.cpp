/*
 * Checks the answer `plan` builds for an intent: its sentence, its `ok` flag and at most one
 * carrier, which is an operation, a chart or a `ui` action. The expected carrier is kept as text,
 * and `carrier_of` flattens the real answer to the same form, so one string comparison covers both
 * which carrier is set and what it holds. The table also serves as a coverage check, since the
 * tags it uses are compared with `intent_kinds`. Smaller tests pin the panel sentences, the words
 * for aggregates and cleaning, and `ui_act`.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nl/answer.hpp"
#include "nl/intent_table.hpp"
#include "nl/readable.hpp"
#include "nl/schema.hpp"
#include "nl/view_ops.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;

// One reply branch: the sentence, ok, and the one carrier as text ("op " + the operation's compact JSON,
// "chart " + its fields, "ui " + kind and value with tabs shown as "\t"), or "" for none.
struct Row {
  Intent intent;
  std::string say;
  // Compared exactly. When a `ui` value is empty, the space after the kind remains, as in "ui
  // redact ".
  std::string carrier;
  // False only in the `AskOrRefuse`, `Unsupported` and `Refuse` rows. An empty carrier alone does
  // not mean refusal: `Undo` and `ClearFilters` have none and are still ok.
  bool ok = true;
};

// Turns each tab into a backslash and a `t`, so field borders can be seen in the table and in
// failure output. A row therefore writes them as `\\t`. Both arms of the conditional build a
// string because they need a common type.
std::string shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

// "-" marks an absent value and keeps it apart from a present but empty one. A row should not use
// "-" as a real measure or split, since the two would look alike.
std::string opt(const std::optional<std::string>& o) {
  return o ? *o : "-";
}

// The parts are appended with nothing between them, so an answer with two carriers gives a run-on
// text that matches no row. An answer with none gives "".
std::string carrier_of(const Answer& a) {
  std::string out;
  if (a.op) out += "op " + a.op->compact();
  // Five fields in fixed order, so an average of Sales per Region without a split reads
  // "Region|Sales|avg|auto|-".
  if (a.chart)
    out += "chart " + a.chart->col + "|" + opt(a.chart->measure) + "|" + a.chart->agg + "|" + a.chart->kind + "|" +
           opt(a.chart->split);
  if (a.ui) out += "ui " + a.ui->kind + " " + shown(a.ui->value);
  return out;
}

// Ends each `Pivot` row, also the one where no field is filled.
const std::string tip = " Tip: try \"pivot <measure> by <row> and <column>\" for quick results.";
// Follows a highlight that adds a colour. The rows with colour "none" end without it.
const std::string kept = " Nothing in the file changed, and you can take it off from the timeline.";
// Starts with the full stop because the sentence before it ends in a varying format. A known
// format is shown as a sample date, `%Y-%m-%d` as 2026-09-10, while a bare `%Y` is shown as
// written.
const std::string picker_tail =
    ". It will show you how your dates are being read, and how many cells cannot be read at all, before anything "
    "changes.";

// Built once on the first call and handed out by reference, so the intents stay alive for the rest
// of the run. A new row goes next to the others of its kind; their order has no effect on the
// checks.
const std::vector<Row>& rows() {
  // One row for each branch of a reply, so some kinds appear several times. For `Split`, the
  // sentence names the separator without its outer spaces, but the `ui` value keeps it whole: " ,
  // " is called the comma and sent as " , ". Colour "none" drops the rest of a `Highlight`: its
  // condition fields go out empty and `row` becomes `cell`. Panel keys are matched by exact case,
  // so "SQL" gets the general sentence. The `Domain` row uses the `R"x(` delimiter because its
  // text contains `)"`, which would end a plain raw string early.
  static const std::vector<Row> table = {
      {I::Filter{"Amount", "gt", "100"}, "Keeping rows where Amount is above 100.",
       R"(op {"type":"filter","col":"Amount","kind":"gt","value":"100"})"},
      {I::Filter{"Region", "equals", "North"}, "Keeping rows where Region is North.",
       R"(op {"type":"filter","col":"Region","kind":"equals","value":"North"})"},
      {I::Filter{"Region", "not_equals", "North"}, "Keeping rows where Region is not North.",
       R"(op {"type":"filter","col":"Region","kind":"not_equals","value":"North"})"},
      {I::Filter{"Name", "contains", "ann"}, "Keeping rows where Name contains ann.",
       R"(op {"type":"filter","col":"Name","kind":"contains","value":"ann"})"},
      {I::Sort{"Sales", true}, "Sorted by Sales, highest first.", R"(op {"type":"sort","col":"Sales","desc":true})"},
      {I::Chart{"Region", "Sales", "avg", "auto", std::nullopt}, "Average of Sales per Region.",
       "chart Region|Sales|avg|auto|-"},
      {I::Chart{"Region", "Sales", "sum", "bar", "Year"}, "Total of Sales per Region, split by Year, as a bar chart.",
       "chart Region|Sales|sum|bar|Year"},
      {I::Chart{"Region", std::nullopt, "count", "pie", "Year"}, "Row count per Region, split by Year, as a pie chart.",
       "chart Region|-|count|pie|Year"},
      {I::Chart{"Region", "Sales", "distinct", "auto", std::nullopt}, "Distinct count of Sales per Region.",
       "chart Region|Sales|distinct|auto|-"},
      {I::Summarize{"Region"}, "Here is a breakdown of Region.", "chart Region|-|count|bar|-"},
      {I::Mask{"Email", "hash"}, "Masked Email (hash). It stays masked in exports.",
       R"(op {"type":"mask","col":"Email","mode":"hash"})"},
      {I::Unmask{"Email"}, "Unmasked Email.", R"(op {"type":"unmask","col":"Email"})"},
      {I::Hide{"Notes"}, "Dropped Notes.", R"(op {"type":"drop_column","col":"Notes"})"},
      {I::Redact{}, "Scanning for personal data. I will show you what I find before masking anything.", "ui redact "},
      {I::RedactRule{"hipaa"}, "Redacting all personal data under HIPAA.", "ui redact_rule hipaa"},
      {I::RedactRule{"gdpr"}, "Redacting all personal data under GDPR.", "ui redact_rule gdpr"},
      {I::RedactColumns{{"Email"}}, "Redacting column: Email.", "ui redact_cols Email"},
      {I::RedactColumns{{"Email", "Phone"}}, "Redacting columns: Email, Phone.", "ui redact_cols Email\\tPhone"},
      {I::Add{"Notes", "''"}, "Added an empty column called Notes.",
       R"(op {"type":"add_column","name":"Notes","expr":"''"})"},
      {I::Add{"Domain", R"(split_part("Email", '@', 2))"}, "Added a column called Domain, set to the part of Email after @.",
       R"x(op {"type":"add_column","name":"Domain","expr":"split_part(\"Email\", '@', 2)"})x"},
      {I::ClearFilters{}, "Cleared the filters.", ""},
      {I::Undo{}, "Stepped back one action.", ""},
      {I::Redo{}, "Stepped forward one action.", ""},
      {I::Find{"acme"}, "Looking for \"acme\".", "ui find acme"},
      {I::GoTo{"42"}, "Jumping to row 42.", "ui goto 42"},
      {I::Export{"csv"}, "Exporting the view as CSV. Pick where to save it.", "ui export csv"},
      {I::Export{"xlsx"}, "Exporting the view as Excel. Pick where to save it.", "ui export xlsx"},
      {I::Export{"tsv"}, "Exporting the view as TSV. Pick where to save it.", "ui export tsv"},
      {I::Export{"json"}, "Exporting the view as JSON. Pick where to save it.", "ui export json"},
      {I::Export{"pdf"}, "Exporting the view as Excel. Pick where to save it.", "ui export pdf"},
      {I::Replace{std::nullopt, "N/A", ""}, "Replaced \"N/A\" with \"\" in every column.",
       R"(op {"type":"replace","col":null,"find":"N/A","with":"","case":false,"whole":false})"},
      {I::Clean{"Name", "trim"}, "Trimmed the spaces from Name.", R"(op {"type":"clean","col":"Name","how":"trim"})"},
      {I::Dedupe{{}}, "Removed rows that repeat every column.", R"(op {"type":"dedupe","cols":[]})"},
      {I::Dedupe{{"Email"}}, "Removed rows repeating Email.", R"(op {"type":"dedupe","cols":["Email"]})"},
      {I::Split{"Name", " "}, "Splitting Name on the space.", "ui split Name\\t "},
      {I::Split{"Name", ""}, "Splitting Name on the space.", "ui split Name\\t"},
      {I::Split{"Tags", " , "}, "Splitting Tags on the comma.", "ui split Tags\\t , "},
      {I::Split{"Code", "-"}, "Splitting Code on the dash.", "ui split Code\\t-"},
      {I::Split{"Path", "/"}, "Splitting Path on the slash.", "ui split Path\\t/"},
      {I::Split{"List", ";"}, "Splitting List on the semicolon.", "ui split List\\t;"},
      {I::Split{"List", "#"}, "Splitting List on the separator.", "ui split List\\t#"},
      {I::Join{}, "Opening the join bar. Pick the other file and the column to match on.", "ui join "},
      {I::FillDown{"Region", ""}, "Filling Region down to the last row.", "ui filldown Region"},
      {I::FillDown{"", ""}, "Filling the selected column down to the last row.", "ui filldown "},
      {I::FillDown{"Id", "100"}, "Numbering Id from 100, counting up by 1.", "ui filldown Id\\t100"},
      {I::FillDown{"", "100"}, "Numbering the selected column from 100.", "ui filldown \\t100"},
      {I::DateFormat{"Order Date", "%Y-%m-%d"}, "Opening the date format picker for Order Date, set to 2026-09-10" +
       picker_tail, "ui dateformat Order Date\\t%Y-%m-%d"},
      {I::DateFormat{"", "%Y"}, "Opening the date format picker, set to %Y" + picker_tail, "ui dateformat \\t%Y"},
      {I::Pivot{}, "Opening the pivot panel." + tip, "ui pivot \\t\\t\\t"},
      {I::Pivot{std::nullopt, "Year", "Sales", "sum"}, "Opening the pivot panel." + tip, "ui pivot \\tYear\\tSales\\tsum"},
      {I::Pivot{"Region", std::nullopt, "Sales", std::nullopt}, "Opening the pivot panel with Region as rows." + tip,
       "ui pivot Region\\t\\tSales\\t"},
      {I::Pivot{"Region", "Year", std::nullopt, std::nullopt},
       "Opening the pivot panel with Region as rows and Year as columns." + tip, "ui pivot Region\\tYear\\t\\t"},
      {I::ToNumber{"Amount"}, "Checking Amount for values that are not numbers.", "ui tonumber Amount"},
      {I::Rename{"Cust", "Customer"}, "Renamed Cust to Customer.",
       R"(op {"type":"rename_column","col":"Cust","to":"Customer"})"},
      {I::Rename{"Cust", ""}, "Opening the rename box for Cust.", "ui renamecol Cust"},
      {I::Rogue{"", true}, "Checking every column for values that break the pattern.", ""},
      {I::Rogue{"Phone", false}, "Checking Phone for values that break the pattern.", ""},
      {I::FixRogue{"Phone", "x"}, "Checking Phone for values that break the pattern.", ""},
      {I::Total{"Sales", "sum"}, "Added the Total of Sales at the bottom.", "ui totals Sales\\tsum"},
      {I::Total{"", "max"}, "Added a Maximum row at the bottom for every number column.", "ui totals \\tmax"},
      {I::Highlight{"Amount", "gt", "5", "red", false}, "Coloured the cells where Amount is more than 5." + kept,
       "ui highlight Amount\\tgt\\t5\\tred\\tcell"},
      {I::Highlight{"Amount", "lt", "5", "blue", true}, "Coloured the rows where Amount is less than 5." + kept,
       "ui highlight Amount\\tlt\\t5\\tblue\\trow"},
      {I::Highlight{"Name", "has", "x", "good", false}, "Coloured the cells where Name contains x." + kept,
       "ui highlight Name\\thas\\tx\\tgood\\tcell"},
      {I::Highlight{"Name", "eq", "x", "teal", false}, "Coloured the cells where Name is x." + kept,
       "ui highlight Name\\teq\\tx\\tteal\\tcell"},
      {I::Highlight{"", "gt", "1", "none", true}, "Took every colour off the sheet.", "ui highlight \\t\\t\\tnone\\tcell"},
      {I::Highlight{"Amount", "", "", "none", false}, "Took the colours off Amount.",
       "ui highlight Amount\\t\\t\\tnone\\tcell"},
      {I::Format{"Sales", "whole"}, "Showing Sales as whole numbers. The values themselves are unchanged.",
       "ui format Sales\\twhole"},
      {I::Format{"Sales", "usd"}, "Showing Sales in dollars. The values themselves are unchanged.",
       "ui format Sales\\tusd"},
      {I::Format{"Sales", "gbp"}, "Showing Sales in pounds. The values themselves are unchanged.",
       "ui format Sales\\tgbp"},
      {I::Format{"Sales", "number"}, "Showing Sales with two decimals. The values themselves are unchanged.",
       "ui format Sales\\tnumber"},
      {I::Format{"Sales", "percent"}, "Showing Sales as percentages. The values themselves are unchanged.",
       "ui format Sales\\tpercent"},
      {I::Format{"Sales", "plain"},
       "Took the number format off Sales, so it shows the values as they are in the file.", "ui format Sales\\tplain"},
      {I::Tidy{}, "Looking for things to tidy across the file.", ""},
      {I::AskOrRefuse{"Which column do you mean?"}, "Which column do you mean?", "", false},
      {I::Rule{"Age", "gt", "120", "age is at most 120"}, "Showing the rows that break the rule: age is at most 120.",
       R"(op {"type":"filter","col":"Age","kind":"gt","value":"120"})"},
      {I::SmartChart{"", "", false}, "Looking for the chart that says the most about this file.", ""},
      {I::Freeze{"Name"}, "Froze the columns up to Name.", "ui freeze Name"},
      {I::Freeze{""}, "Unfroze the columns.", "ui freeze "},
      {I::ClearSort{}, "Put the rows back in their original order.", ""},
      {I::Open{"sql", ""}, "Opening the SQL console.", "ui sql "},
      {I::Open{"xsearch", ""}, "Opening search across files.", "ui xsearch "},
      {I::Open{"splitfile", "Region"}, "Splitting into one file per Region. Pick a folder to save them in.",
       "ui splitfile Region"},
      {I::Open{"delrows", ""}, "Deleting the selected rows.", "ui delrows "},
      {I::Open{"SQL", "v"}, "Opening that panel.", "ui SQL v"},
      {I::Open{"wizard", ""}, "Opening that panel.", "ui wizard "},
      {I::Unsupported{}, "I can't do that yet. Help \u203a Tumo lists what I can do.", "", false},
      {I::Refuse{"not about the file"},
       "I only answer questions about the file you have open. Try asking about one of its columns.", "", false},
  };
  return table;
}

// Runs the whole table, then checks that the table leaves out no kind of intent.
TEST(Planner, EveryKindAndBranch) {
  // Holds views, not copies, so the text behind each tag must last until the check after the loop.
  std::set<std::string_view> seen;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.intent.compact());
    seen.insert(row.intent.tag());
    const Answer a = plan(row.intent);
    EXPECT_EQ(a.say, row.say);
    EXPECT_EQ(a.ok, row.ok);
    EXPECT_EQ(carrier_of(a), row.carrier);
    // Zero is allowed, for replies that are only a sentence. This states the limit directly
    // instead of leaving it to the text comparison above.
    EXPECT_LE(int(a.op.has_value()) + int(a.chart.has_value()) + int(a.ui.has_value()), 1);
  }
  // Without this, a kind newly added to `intent_kinds` would pass with no row. The message names
  // the missing tag.
  for (const IntentKind& kind : intent_kinds) EXPECT_TRUE(seen.contains(kind.tag)) << kind.tag;
}

// Checks that each listed panel key has a sentence of its own, and that the key goes into the `ui`
// kind unchanged.
TEST(Planner, PanelKeysEachHaveTheirSentence) {
  // Kept by hand, so a new panel key needs an entry here to be checked.
  const std::string_view keys[] = {"sql",    "timeline", "stack",        "batch",        "notes",     "recipe_save",
                                   "recipe_apply", "certificate", "session_open", "session_save", "scan",
                                   "splitfile", "neardupes", "matchfile", "compare", "similar", "xsearch", "quality",
                                   "groupby", "unpivot", "rejects", "delrows"};
  std::set<std::string> sentences;
  for (std::string_view key : keys) {
    // The value is left empty, which picks the general wording where a panel has two: `splitfile`
    // with a column names that column instead.
    const Answer a = plan(I::Open{std::string(key), ""});
    // This sentence is the fallback for a key without wording, as the "wizard" row in the table
    // shows.
    EXPECT_NE(a.say, "Opening that panel.") << key;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(a.ui, (UiAct{std::string(key), ""}));
    sentences.insert(a.say);
  }
  // The set drops repeats, so two keys with the same sentence leave it smaller than the key list.
  EXPECT_EQ(sentences.size(), std::size(keys));
}

TEST(Planner, WordsForAggregatesAndCleanQuestions) {
  // The match is exact: "SUM" and the empty string both fall back to "Count", the same word that
  // "count" gets.
  const std::pair<std::string_view, std::string_view> aggs[] = {
      {"sum", "Total"},   {"avg", "Average"},          {"min", "Minimum"},
      {"max", "Maximum"}, {"count", "Count"},          {"median", "Median"},
      {"distinct", "Distinct count"}, {"stddev", "Standard deviation"}, {"SUM", "Count"}, {"", "Count"}};
  for (const auto& [agg, word] : aggs) EXPECT_EQ(agg_word(agg), word) << agg;
  // Here "clean" is the answer for a name without a phrase of its own, such as "Upper" with its
  // capital, and "email" gets the same word.
  const std::pair<std::string_view, std::string_view> cleans[] = {{"upper", "make UPPER CASE"},
                                                                   {"lower", "make lower case"},
                                                                   {"title", "Title Case"},
                                                                   {"trim", "trim the spaces in"},
                                                                   {"email", "clean"},
                                                                   {"Upper", "clean"}};
  for (const auto& [how, phrase] : cleans) EXPECT_EQ(clean_ask(how), phrase) << how;
  // The arguments are the kind, the value and the sentence, in that order. The result is ok and
  // has neither an operation nor a chart, so the rule of one carrier holds for answers built this
  // way too.
  const Answer a = ui_act("tidy", "[]", "Here.");
  EXPECT_EQ(a.ui, (UiAct{"tidy", "[]"}));
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(a.op || a.chart);
}

}  // namespace
}  // namespace zarnu::nl
