// The ask box's answer families through the command runner, with a model that cannot plan: charts with their
// tables, pivots, rogue values, stepping, filters, new columns, the money rewrites, the checks before recording,
// redaction and the tidy checklist sent back through apply_plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::cmd;
using testing::WAIT;

// 300 rows and two repeated ones: Mid rows have no Amount, Price has two values that are not numbers among
// plain ones and amounts like "$1,200", Notes carry a leading space, Fee is clean money, Cost is money with one
// value that is not, and Ref holds addresses under a name no rule knows.
std::string sales_csv() {
  // The counts the tests expect follow from this arithmetic. Each region gets 60 of the 300 rows,
  // every tenth Price is an amount (30 in all), rows 7 and 17 have n/a, and rows 0 to 149 are
  // Open. The copies of rows 0 and 1 are North and South, both Open, so North has 61 rows, Open
  // has 152, and Price has 31 amounts.
  const char* regions[] = {"North", "South", "East", "West", "Mid"};
  std::string csv = "Region,Amount,Price,Status,Email,Notes,Fee,Cost,Code,Ref\n";
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    const std::string region = regions[i % 5];
    char money[32];
    std::snprintf(money, sizeof money, "\"$1,2%02d\"", i % 100);
    // price is a string of its own, so the next snprintf may reuse money. The quotes in an amount
    // keep its comma inside one CSV field.
    const std::string price = i % 10 == 0 ? money : (i == 7 || i == 17) ? "n/a" : std::to_string(100 + i);
    std::snprintf(money, sizeof money, "\"$3,%03d\"", i);
    const std::string cost = i == 9 ? "none" : money;
    // Codes c0 to c149 occur once under each status, because the code and the status both turn
    // over at row 150.
    lines.push_back(region + "," + (region == "Mid" ? "" : std::to_string(i * 10)) + "," + price + "," +
                    (i < 150 ? "Open" : "Closed") + ",user" + std::to_string(i) + "@example.com, note" +
                    std::to_string(i % 5) + ",$" + std::to_string(5 + i % 3) + ".50," + cost + ",c" +
                    std::to_string(i % 150) + ",p" + std::to_string(i) + "@mail.org");
  }
  lines.push_back(lines[0]);
  lines.push_back(lines[1]);
  for (const auto& line : lines) csv += line + "\n";
  return csv;
}

// The data file and the model are in place before a test calls run; a test that wants other data
// overwrites file first.
class FamilyScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    models = cli.root() / "models";
    fs::create_directories(models);
    cli.environment = {{"ZARNU_MODEL_DIR", models.string()},
                       {"ZARNU_MEM", "2GB"},
                       {"ZARNU_DEVICE", std::nullopt},
                       {"ZARNU_MODEL_FILE", std::nullopt}};
    fs::create_directories(cli.root() / "files");
    file = cli.root() / "files" / "sales.csv";
    std::ofstream(file, std::ios::binary) << sales_csv();
    // A version-0 model: it cannot plan, and wording that fills every slot never consults it.
    const std::string command =
        std::string(ZARNU_MAKE_TINY) + " '" + models.string() + "' qwen2.5-0.5b-instruct-q4_k_m.gguf";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The replies after the file is open and its scan done; each reply's "ok" value (or the whole reply).
  std::vector<json> run(std::vector<std::string> lines) {
    // The pick comes first because open_file refuses a path that was not granted, and WAIT lets
    // the scan finish before the test's own commands. From here on lines.size() counts these three
    // as well.
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", file.string()}}), WAIT});
    auto result = cli.run(lines, json::array({file.string()}));
    // ASSERT macros need a function that returns void, so this is an EXPECT and the code below has
    // to cope with too few replies.
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    std::vector<json> out;
    // Starts after the three prepended replies. Just the outer ok is unwrapped, so r[i]["ok"] in a
    // test is the answer's own field, while a failed command keeps its err object.
    for (std::size_t i = 3; i < result.replies.size(); ++i)
      out.push_back(result.replies[i].contains("ok") ? result.replies[i]["ok"] : result.replies[i]);
    // Pads with null after a run that ended early, so that the tests can index every command they
    // sent.
    out.resize(lines.size() - 3);
    return out;
  }
  static std::string ask(const std::string& question, std::optional<std::string> at = std::nullopt) {
    json args = {{"question", question}};
    if (at) args["atCol"] = *at;
    return cmd("ask", args);
  }
  // Sends ready-made intents, so a test can fix each field exactly instead of relying on how a
  // question is read.
  static std::string plan(const char* intents) { return cmd("apply_plan", {{"plan", json::parse(intents)}}); }
  static std::string status() { return cmd("status", json::object()); }
  testing::CliRunner cli;
  fs::path models, file;
};

TEST_F(FamilyScripts, ChartsAnswerWithTheirTable) {
  auto r = run({ask("chart of Region"), ask("chart sum of Amount by Region"),
                plan(R"([{"action":"chart","col":"Code","measure":null,"agg":"count","kind":"bar","split":"Status"}])"),
                ask("suggest a chart")});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["table"]["cols"], json::array({"Region", "rows"})) << r[0];
  // 60 generated rows plus the copy of row 0.
  EXPECT_EQ(r[0]["table"]["rows"][0], json::array({"North", "61"})) << r[0];
  EXPECT_EQ(r[0]["table"]["rows"].size(), 5u);
  EXPECT_TRUE(r[0]["sql"].get<std::string>().find("FROM view") != std::string::npos) << r[0];
  EXPECT_EQ(r[1]["table"]["cols"], json::array({"Region", "sum of Amount"})) << r[1];
  // Groups without a value come last, with an empty cell.
  EXPECT_EQ(r[1]["table"]["rows"].back(), json::array({"Mid", ""})) << r[1];
  EXPECT_EQ(r[1]["chart"]["measure"], "Amount");
  // 150 codes under both statuses: 300 filled cells, cut at 200.
  EXPECT_EQ(r[2]["table"]["cols"], json::array({"Code", "Status", "rows"})) << r[2];
  EXPECT_EQ(r[2]["table"]["rows"].size(), 200u);
  EXPECT_EQ(r[2]["table"]["truncated"], true);
  // The pick's choice is planned as a chart, its reason said after the planned sentence.
  EXPECT_EQ(r[3]["chart"]["kind"], "stacked-column") << r[3];
  EXPECT_TRUE(r[3]["say"].get<std::string>().find(" chart. ") != std::string::npos) << r[3];
  EXPECT_EQ(r[3]["table"]["cols"].size(), 3u) << r[3];
}

TEST_F(FamilyScripts, APivotAnswersItsTableOrSaysWhyNot) {
  // The first pivot is good and the other three fail one check each: the same column twice, a
  // measure that is not numeric, and an aggregate the pivot does not offer. A refusal is an answer
  // with ok false and its reason in say, not a command error.
  auto r =
      run({ask("pivot Region by Status"),
           plan(R"([{"action":"pivot","row":"Region","col":"Region","measure":null,"agg":null}])"),
           plan(R"([{"action":"pivot","row":"Region","col":"Status","measure":"Email","agg":null}])"),
           plan(R"([{"action":"pivot","row":"Region","col":"Status","measure":"Amount","agg":"mean"}])"), status()});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["say"], "Pivoted Region by Status.") << r[0];
  EXPECT_EQ(r[0]["table"]["cols"], json::array({"Region", "Open", "Closed", "Total"})) << r[0];
  // 150 Open rows and the two copies make 152; with 150 Closed the total is 302.
  EXPECT_EQ(r[0]["table"]["rows"].back(), json::array({"Total", "152", "150", "302"})) << r[0];
  EXPECT_EQ(r[1]["say"], "Name two different columns from this file for the pivot.") << r[1];
  EXPECT_EQ(r[2]["say"], "'Email' is not a number column.") << r[2];
  EXPECT_EQ(r[3]["say"], "I cannot pivot using 'mean'.") << r[3];
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(r[i]["ok"], false) << r[i];
  EXPECT_EQ(r[4]["current"], 0) << "a pivot answer records nothing";
}

TEST_F(FamilyScripts, RogueValuesAreShownHiddenAndFixed) {
  // The order matters: the first ask leaves a filter on Price as step 1, and the fix adds two more
  // steps, its own and the removal of that filter. The last two plans look at the repaired sheet.
  auto r = run({ask("show rogue values"), ask("fix the rogue values in Price"), status(),
                plan(R"([{"action":"rogue","col":"Price","keep":true}])"),
                plan(R"([{"action":"rogue","col":"Fee","keep":false}])")});
  ASSERT_EQ(r.size(), 5u);
  // The scan's first column, the one with the most strays.
  EXPECT_EQ(r[0]["say"],
            "Showing 2 rows with a problem in Price: 2 non-numeric text. Edit them here, or ask me to fix them.")
      << r[0];
  EXPECT_EQ(r[0]["node"], 1);
  // The 2 blanked values are the n/a in rows 7 and 17, the same two the first answer counted. The
  // 31 amounts were not counted as problems there, yet the fix rewrites them too.
  EXPECT_EQ(r[1]["say"],
            "Turned Price into numbers: 31 amounts like $1,200 now read as 1200, and 2 values that are not numbers are "
            "now blank. Step back to undo. The fixed rows no longer have a problem, so I took that filter off.")
      << r[1];
  EXPECT_EQ(r[1]["node"], 3) << "the step after the filter's removal";
  EXPECT_EQ(r[2]["current"], 3);
  EXPECT_EQ(r[2]["filters"], json::array()) << r[2];
  // Fixed, Price has nothing left to hide.
  EXPECT_EQ(r[3]["say"], "Every value in Price fits its pattern. Nothing to show.") << r[3];
  EXPECT_EQ(r[4]["say"], "Every value in Fee fits its pattern. Nothing to show.") << r[4];
}

TEST_F(FamilyScripts, RogueRowsAreHidden) {
  // With an empty col the command chooses the column itself. WAIT has a reply of its own, so the
  // status is r[2]: 302 rows less the 2 with n/a leave 300.
  auto r = run({plan(R"([{"action":"rogue","col":"","keep":true}])"), WAIT, status()});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["say"], "Hid 2 rows with a problem in Price: 2 non-numeric text.") << r[0];
  EXPECT_EQ(r[2]["view_rows"], 300) << r[2];
}

TEST_F(FamilyScripts, StepsFiltersAndTheirChecks) {
  // Undo and redo move between steps 0 and 1. Two more filters make steps 2 and 3, and clearing
  // all three takes a step for each, ending at 6. The requests after that are checked against the
  // unfiltered sheet and leave the step where it is.
  auto r = run({ask("filter Status equals Open"), ask("undo"), ask("redo"), ask("keep rows where Amount is above 100"),
                ask("keep rows where Region is North"), status(), ask("clear filters"), status(),
                ask("filter Status equals Pending"), ask("keep rows where Amount is above 50000"),
                ask("every Email must contain @"), ask("unmask Email"), status()});
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0]["node"], 1) << r[0];
  EXPECT_EQ(r[1]["say"], "Stepped back one action.");
  EXPECT_EQ(r[1]["node"], 0);
  EXPECT_EQ(r[2]["say"], "Stepped forward one action.");
  EXPECT_EQ(r[2]["node"], 1);
  EXPECT_EQ(r[5]["filters"].size(), 3u) << r[5];
  EXPECT_EQ(r[6]["say"], "Cleared 3 filters.") << r[6];
  EXPECT_EQ(r[6]["node"], 6) << "one step per filter taken off";
  EXPECT_EQ(r[7]["filters"], json::array());
  EXPECT_EQ(r[7]["current"], 6);
  const std::string tail =
      ", so I have not filtered anything — that would have hidden every row. Try a different value.";
  EXPECT_EQ(r[8]["say"], "No row has Status = \"Pending\"" + tail) << r[8];
  EXPECT_EQ(r[8]["ok"], false);
  // The largest Amount is 2980, from row 298, as row 299 is a Mid row with a blank.
  EXPECT_EQ(r[9]["say"], "No row is left when Amount is above \"50000\"" + tail) << r[9];
  EXPECT_EQ(r[10]["say"], "Every row follows the rule: Email must contain @.") << r[10];
  // A rule that already holds and a mask that is not there count as done, so ok is true, unlike
  // the two refused filters. node is null in all four cases because no step was made.
  EXPECT_EQ(r[10]["ok"], true);
  EXPECT_EQ(r[11]["say"], "Email is not masked, so there was nothing to unmask.") << r[11];
  EXPECT_EQ(r[11]["ok"], true);
  for (int i = 8; i <= 11; ++i) EXPECT_EQ(r[i]["node"], nullptr) << r[i];
  EXPECT_EQ(r[12]["current"], 6) << "no check recorded anything";
}

TEST_F(FamilyScripts, NewColumnsArePlacedBesideTheirNeighbour) {
  // The first question names no place, so atCol decides; the second names Status itself and needs
  // no atCol.
  auto r = run({ask("add a column called Flag", "Region"), ask("add a column called Copy after Status set to Status"),
                status()});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["say"], "Added an empty column called Flag. It sits right after Region.") << r[0];
  EXPECT_EQ(r[1]["say"], "Added an empty column called Copy. It sits right after Status.") << r[1];
  EXPECT_EQ(r[2]["headers"], json::array({"Region", "Flag", "Amount", "Price", "Status", "Copy", "Email", "Notes",
                                          "Fee", "Cost", "Code", "Ref"}))
      << r[2];
}

TEST_F(FamilyScripts, MoneyColumnsBecomePlainFormatsOrSayWhyNot) {
  // Fee is money throughout, so making it numbers comes down to a display format. Price mixes
  // amounts, plain numbers and text, and gets the tonumber reply instead.
  auto r = run({ask("convert Fee to numbers"), ask("convert Price to numbers"), ask("format Cost as plain"),
                ask("format Fee as plain")});
  ASSERT_EQ(r.size(), 4u);
  // The value packs the column name and the format into one string, with a tab between them.
  EXPECT_EQ(r[0]["ui"], json({{"kind", "format"}, {"value", "Fee\tplain"}})) << r[0];
  EXPECT_EQ(r[1]["ui"]["kind"], "tonumber") << r[1];
  EXPECT_EQ(r[2]["say"],
            "Took the number format off Cost, so it shows the values as they are in the file. The currency signs in "
            "Cost are part of the values themselves; ask me to make Cost numbers to take them out.")
      << r[2];
  EXPECT_EQ(r[3]["say"], "Took the number format off Fee, so it shows the values as they are in the file.") << r[3];
}

TEST_F(FamilyScripts, RedactionMasksByNameThenByValues) {
  // Asking for personal data to be redacted proposes a list and changes nothing, as the status
  // after it confirms. Naming GDPR masks at once, with one step for each of the two columns.
  auto r =
      run({ask("redact personal data"), status(), ask("redact under GDPR"), status(), ask("redact personal data")});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["say"],
            "I found personal data in 2 columns: Email, Ref. Check the list and press Mask to apply — nothing is "
            "masked until you do.")
      << r[0];
  EXPECT_EQ(r[0]["ui"], json({{"kind", "redact"}, {"value", ""}}));
  EXPECT_EQ(r[1]["masked"], json::array()) << r[1];
  EXPECT_EQ(r[2]["say"], "Redacted 2 columns under GDPR: Email, Ref.") << r[2];
  EXPECT_EQ(r[2]["node"], 2);
  // Email by its name's mode, Ref by the mode of the kind its values hold.
  EXPECT_EQ(r[3]["masked"], json::parse(R"([{"col":"Email","mode":"email"},{"col":"Ref","mode":"email"}])")) << r[3];
  // Masked columns are no longer examined.
  EXPECT_EQ(r[4]["say"], "I found no personal data to mask in the columns on screen.") << r[4];
  EXPECT_EQ(r[4]["ui"], nullptr);
}

// The checklist's value as the interface reads it.
json checklist(const json& reply) {
  // The value is JSON text inside a JSON reply, so it is parsed a second time. A reply of another
  // kind gives an empty array, so the caller's check on the steps fails instead of the parse
  // throwing.
  EXPECT_EQ(reply["ui"]["kind"], "tidy") << reply;
  return reply["ui"]["kind"] == "tidy" ? json::parse(reply["ui"]["value"].get<std::string>()) : json::array();
}

TEST_F(FamilyScripts, TidyProposesAndItsIntentsApply) {
  auto r = run({ask("tidy up this file")});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["say"], "I found 6 things to tidy. Untick anything you want to keep, then apply.") << r[0];
  const json steps = checklist(r[0]);
  // Notes and Fee count all 302 rows, copies included; Cost has 301 amounts because row 9 holds
  // none. Price has two entries with the same intent, one counting its 31 amounts and the other
  // its 2 stray values.
  const json expected = json::parse(R"j([
    {"say":"Trim stray spaces in Notes (302 values)","count":302,"intent":{
    "action" : "clean", "col" : "Notes", "how" : "trim"}
},
    {"say":"Turn Price into numbers (31 written like $1,200; 2 that are not numbers will be cleared)","count":31,
     "intent":{"action":"fix_rogue","col":"Price","with":""}},
    {"say":"Clear 2 values in Price that are not numbers","count":2,"intent":{"action":"fix_rogue","col":"Price","with":""}},
    {"say":"Turn Fee into numbers (302 written like $1,200)","count":302,"intent":{"action":"fix_rogue","col":"Fee","with":""}},
    {"say":"Turn Cost into numbers (301 written like $1,200; 1 that are not numbers will be cleared)","count":301,
     "intent":{"action":"fix_rogue","col":"Cost","with":""}},
    {"say":"Remove 2 duplicate rows","count":2,"intent":{"action":"dedupe","cols":[]}}])j");
  // nlohmann::json sorts object keys, so this comparison says nothing about their order in the
  // text; the raw string is checked for that next. A mismatch ends the test because the kept
  // intents are built from steps.
  ASSERT_EQ(steps, expected) << steps.dump(1);
  // Keys in their order, as the interface's records expect them.
  EXPECT_TRUE(r[0]["ui"]["value"].get<std::string>().starts_with(
      R"j([{"say":"Trim stray spaces in Notes (302 values)","count":302,"intent":{"action":"clean")j"));

  // Sent back without the second Price step, the kept intents change the sheet as proposed.
  json kept = json::array();
  // Index 2 repeats the intent of index 1, so leaving it out loses no repair and five intents go
  // back.
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (i != 2) kept.push_back(steps[i]["intent"]);
  // The first run proposed changes without applying them, so this run opens the same data again.
  // After the plan, the same question must find nothing left.
  auto again = run({cmd("apply_plan", {{"plan", kept}}), WAIT, status(), ask("tidy up this file")});
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0]["ok"], true) << again[0];
  EXPECT_EQ(again[2]["view_rows"], 300) << again[2];
  EXPECT_EQ(again[3]["say"],
            "I checked every column and found nothing to tidy: no stray spaces, no numbers stored as text, no "
            "duplicate rows.")
      << again[3];
  EXPECT_EQ(again[3]["ui"], nullptr);
}

TEST_F(FamilyScripts, TidyLeavesMaskedColumnsOut) {
  // Two rows that differ in Email alone: duplicates once Email is masked.
  std::string csv = "Email,Name\na@example.com, Ann\nb@example.com, Ann\n";
  // Replaces the sales data at the path that run opens.
  std::ofstream(file, std::ios::binary) << csv;
  auto r = run({ask("mask Email"), ask("tidy up this file")});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["node"], 1) << r[0];
  const json steps = checklist(r[1]);
  // With Email left out, Name is all there is to compare. Both names are " Ann", which gives two
  // values to trim and one row to remove.
  ASSERT_EQ(steps.size(), 2u) << steps;
  EXPECT_EQ(steps[0]["say"], "Trim stray spaces in Name (2 values)");
  EXPECT_EQ(steps[1]["say"], "Remove 1 duplicate row");
  // The removal compares the columns checked, so it takes out the row counted.
  EXPECT_EQ(steps[1]["intent"], json::parse(R"({"action":"dedupe","cols":["Name"]})"));
}

TEST_F(FamilyScripts, TidyChecksTheFirst400Columns) {
  // Column 400 (from 1) has a stray space and column 401 another; rows differ past column 400 only.
  std::string header, one, two;
  // Counting from 1 makes each name match its position. The two rows are alike up to c419 and
  // differ in c420, where one has x and the other y.
  for (int c = 1; c <= 450; ++c) {
    const std::string sep = c == 1 ? "" : ",";
    header += sep + "c" + std::to_string(c);
    const std::string value = c == 400 || c == 401 ? " x" : "x";
    one += sep + value;
    two += sep + (c == 420 ? std::string("y") : value);
  }
  std::ofstream(file, std::ios::binary) << header + "\n" + one + "\n" + two + "\n";
  auto r = run({ask("tidy up this file")});
  ASSERT_EQ(r.size(), 1u);
  const json steps = checklist(r[0]);
  // These two entries show where the check stops: the space in c401 is not reported, and the rows
  // count as duplicates although c420 tells them apart.
  ASSERT_EQ(steps.size(), 2u) << steps;
  EXPECT_EQ(steps[0]["say"], "Trim stray spaces in c400 (2 values)");
  EXPECT_EQ(steps[1]["say"], "Remove 1 duplicate row");
}

}  // namespace
}  // namespace zarnu::commands
