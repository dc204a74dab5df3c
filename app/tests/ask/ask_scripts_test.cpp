// The ask box's commands through the command runner: requests with and without the tiny model, the size and
// blank edges, and plans.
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

// Drives the command runner through whole sessions and checks the replies as JSON. SetUp writes a
// small CSV; a test then picks a model setup with make_tiny or make_planner, or none, before it
// calls run, because the runner reads the model directory and options from the fixture. Each reply
// has an outer "ok" holding the result or an "err" holding a refusal, and an answer has its own
// inner "ok" telling whether the request was met.
class AskScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    models = cli.root() / "models";
    fs::create_directories(models);
    cli.environment = {{"ZARNU_MODEL_DIR", models.string()},
                       {"ZARNU_MEM", "2GB"},
                       {"ZARNU_DEVICE", std::nullopt},
                       {"ZARNU_MODEL_FILE", std::nullopt}};
    fs::create_directories(cli.root() / "files");
    file = cli.root() / "files" / "staff.csv";
    std::string csv = "name,department,salary\n";
    const char* depts[] = {"Sales", "Ops", "IT"};
    // Taking i modulo 10 makes rows 10 and 11 exact copies of rows 0 and 1, which gives the file
    // its two duplicates. Over the 12 rows Sales occurs 5 times (0, 3, 6, 9, 10), Ops 4 times and
    // IT 3 times.
    for (int i = 0; i < 12; ++i)
      csv += "n" + std::to_string(i % 10) + "," + depts[(i % 10) % 3] + "," + std::to_string(1000 + (i % 10)) + "\n";
    std::ofstream(file, std::ios::binary) << csv;
  }
  // A version-0 model: it cannot plan, and wording that fills every slot never consults it.
  void make_tiny() {
    const std::string command =
        std::string(ZARNU_MAKE_TINY) + " '" + models.string() + "' qwen2.5-0.5b-instruct-q4_k_m.gguf";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::vector<json> run(std::vector<std::string> lines) {
    // Three commands go in front of the test's own: pick the file, open it, wait for the load.
    // Their replies are cut off again below, so r[0] answers the first line a test passed, and a
    // WAIT among those lines takes up an index too.
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", file.string()}}), WAIT});
    auto result = cli.run(lines, json::array({file.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    // The size check above does not stop the function, so a short reply list has to be caught here
    // before the iterators step past its end.
    if (result.replies.size() < 3) return {};
    return {result.replies.begin() + 3, result.replies.end()};
  }
  // The full-size model's name, so that it plans; what it says is scripted.
  void make_planner(const json& replies) {
    const std::string command = std::string(ZARNU_MAKE_TINY) + " '" + models.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path path = cli.root() / "model-script.json";
    // The replies are saved as a JSON array that the runner is pointed to by option, so this has
    // to happen before run starts it.
    std::ofstream(path) << replies.dump();
    cli.options = {"--model-script", path.string()};
  }
  static std::string ask(const std::string& question) { return cmd("ask", {{"question", question}}); }
  testing::CliRunner cli;
  fs::path models, file;
};

TEST_F(AskScripts, WithoutAModelOnlyTheAnswersThatNeedNoneAreGiven) {
  std::string padded = "sort by salary descending";
  // The padding brings the request to exactly 16384 bytes, the largest size accepted. It therefore
  // gets the ordinary no-model reply, while the same text with one more space, 16385 bytes, is
  // refused as too long.
  padded += std::string(16384 - padded.size(), ' ');
  auto r = run({ask("sort by salary descending"), ask("how many duplicate rows are there?"),
                ask("what percentage of rows have department Sales?"),
                cmd("apply_plan", {{"plan", json::parse(R"([{"action":"sort","col":"salary","desc":true}])")}}),
                ask(padded), ask(padded + " "), ask(" \n "), cmd("status", json::object())});
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0]["ok"]["say"], "The assistant is not available right now.") << r[0];
  EXPECT_EQ(r[0]["ok"]["ok"], false);
  EXPECT_EQ(r[0]["ok"]["node"], nullptr);
  EXPECT_EQ(r[1]["ok"]["ok"], true) << r[1];
  EXPECT_NE(r[1]["ok"]["say"].get<std::string>().find("2 rows repeat"), std::string::npos) << r[1];
  EXPECT_EQ(r[2]["ok"]["ok"], true) << r[2];
  EXPECT_TRUE(r[2]["ok"]["table"].is_object()) << r[2];
  EXPECT_EQ(r[3]["ok"]["ok"], true) << r[3];
  // A ready-made plan needs no model, so the sort is recorded as node 1. The final status still
  // reports 1, so none of the requests after it added a step.
  EXPECT_EQ(r[3]["ok"]["node"], 1) << r[3];
  EXPECT_EQ(r[4]["ok"]["say"], "The assistant is not available right now.") << r[4];
  EXPECT_EQ(r[5]["err"], "Please shorten this request to 16 KB or less.") << r[5];
  EXPECT_EQ(r[6]["err"], "Ask me something about this file.") << r[6];
  EXPECT_EQ(r[7]["ok"]["current"], 1) << r[7];
}

TEST_F(AskScripts, ASettledRequestRecordsItsStep) {
  make_tiny();
  auto r = run({ask("sort by salary descending"), cmd("status", json::object()), ask("   "),
                cmd("apply_plan", {{"plan", json::array()}}),
                ask("sort by name descending, and then filter salary above 1003"), cmd("status", json::object()),
                cmd("clear_ask", json::object())});
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0]["ok"]["ok"], true) << r[0];
  EXPECT_EQ(r[0]["ok"]["node"], 1) << r[0];
  EXPECT_EQ(r[1]["ok"]["current"], 1) << r[1];
  EXPECT_EQ(r[2]["err"], "Ask me something about this file.");
  // An empty plan falls below the lower bound of one step.
  EXPECT_EQ(r[3]["err"], "Choose between 1 and 64 steps.");
  // Two sentences run as two numbered steps.
  EXPECT_EQ(r[4]["ok"]["say"], "1. Sorted by name, highest first.\n2. Keeping rows where salary is above 1003.") << r[4];
  // With two steps run, the reply carries the node of the last one, which is where the timeline
  // then stands.
  EXPECT_EQ(r[4]["ok"]["node"], r[5]["ok"]["current"]) << r[5];
  EXPECT_EQ(r[5]["ok"]["filters"].size(), 1u) << r[5];
  EXPECT_EQ(r[6]["ok"], nullptr);
}

// The grid shows "department" as "Team": requests name Team, steps and charts the underlying column.
TEST_F(AskScripts, AColumnIsAskedForByItsShownName) {
  make_tiny();
  // The rename and its WAIT fill r[0] and r[1], so the first request is answered in r[2]. Writing
  // TEAM in capitals also shows that the match ignores case.
  auto r = run({cmd("apply_op", {{"op", {{"type", "rename_column"}, {"col", "department"}, {"to", "Team"}}}}), WAIT,
                ask("sort by TEAM descending"), cmd("status", json::object()), ask("show the duplicate values in team"),
                ask("bar chart of count by Team")});
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[2]["ok"]["say"], "Sorted by Team, highest first.") << r[2];
  EXPECT_EQ(r[3]["ok"]["sort"]["col"], "department") << r[3];
  EXPECT_EQ(r[4]["ok"]["table"]["cols"], json::array({"Team", "times_seen"})) << r[4];
  // The table heading uses the shown name, but the query has to use the stored one.
  EXPECT_NE(r[4]["ok"]["sql"].get<std::string>().find("\"department\""), std::string::npos) << r[4];
  EXPECT_EQ(r[5]["ok"]["say"], "Row count per Team, as a bar chart.") << r[5];
  EXPECT_EQ(r[5]["ok"]["chart"]["col"], "department") << r[5];
}

// A request the rules cannot settle goes to the model, whose query answers as a table and whose refusal is said.
TEST_F(AskScripts, TheModelAnswersWhatTheRulesCannot) {
  const std::string request = "which names earn more than the average salary of their department?";
  struct Case {
    std::string reply;
    bool ok;
    std::string say;
  };
  const std::vector<Case> cases = {
      {"SELECT department, count(*) AS n FROM view GROUP BY 1 ORDER BY 1", true,
       "3 rows. Nothing in the file was changed."},
      {"-- CANNOT ANSWER: no such data", false, "I cannot answer that from this file: no such data."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The fixture lives through both cases, so the model directory is emptied before the planner
    // model is made again with the next script.
    fs::remove_all(models);
    fs::create_directories(models);
    // The same reply is given four times, so the outcome is the same whether the model is
    // consulted once or again.
    make_planner(json::array({c.reply, c.reply, c.reply, c.reply}));
    auto r = run({ask(request)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["ok"]["ok"], c.ok) << r[0];
    EXPECT_EQ(r[0]["ok"]["say"], c.say) << r[0];
    if (c.ok) {
      EXPECT_EQ(r[0]["ok"]["table"]["cols"], json::array({"department", "n"})) << r[0];
      // Counts come back as text, and 3, 4 and 5 add up to the 12 rows of the file.
      EXPECT_EQ(r[0]["ok"]["table"]["rows"], json::parse(R"([["IT","3"],["Ops","4"],["Sales","5"]])"));
    }
  }
}

// A plan of two steps answers as numbered lines; a question back is shown only when it names two columns.
TEST_F(AskScripts, TheModelsPlansAndQuestionsBack) {
  // Replies are used up in order: the plan goes to the first request, the two-column question to
  // "chart of bonus" and the one-column question to "chart of wages". Reordering the requests
  // would pair them with the wrong replies.
  make_planner(json::array({"-- DO\n{\"action\":\"sort\",\"col\":\"salary\",\"desc\":true}\n"
                            "{\"action\":\"filter\",\"col\":\"department\",\"op\":\"equals\",\"value\":\"Sales\"}",
                            "-- ASK: Do you mean salary or department?", "-- ASK: Do you mean salary?"}));
  auto r = run({ask("which names earn more than the average salary of their department?"),
                WAIT, cmd("status", json::object()), ask("chart of bonus"), ask("chart of wages")});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0]["ok"]["ok"], true) << r[0];
  EXPECT_EQ(r[0]["ok"]["say"], "1. Sorted by salary, highest first.\n2. Keeping rows where department is Sales.") << r[0];
  // Each step of the plan is a node of its own, so two steps leave the timeline at 2. The WAIT
  // before status lets the view finish, and its 5 rows are the Sales rows.
  EXPECT_EQ(r[2]["ok"]["current"], 2) << r[2];
  EXPECT_EQ(r[2]["ok"]["view_rows"], 5) << r[2];
  EXPECT_EQ(r[3]["ok"]["say"], "Do you mean salary or department?") << r[3];
  EXPECT_EQ(r[3]["ok"]["ok"], true);
  // The scripted question names salary alone, so it is withheld and the reply says instead that
  // the asked-for column does not exist.
  EXPECT_EQ(r[4]["ok"]["ok"], false) << r[4];
  EXPECT_NE(r[4]["ok"]["say"].get<std::string>().find("no \"wages\" column"), std::string::npos) << r[4];
}

}  // namespace
}  // namespace zarnu::commands
