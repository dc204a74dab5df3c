// The SQL console's commands through the command runner: run_sql over a picked CSV with the guard in front of it,
// and sql_from_text with the model's replies scripted (--model-script) over the tiny model's real tokenizer.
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
using testing::op;
using testing::WAIT;

// Each test writes its inputs under the runner's root, hands run a list of command lines and
// checks the replies that come back in the same order. The tests share one runner, so whatever
// changes its environment, options or files has to happen before run. SetUp makes the models
// folder but puts no model in it, so a test has a model only if it calls make_tiny first.
class SqlScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    models = cli.root() / "models";
    fs::create_directories(models);
    cli.environment = {{"ZARNU_MODEL_DIR", models.string()},
                       {"ZARNU_MEM", "2GB"},
                       {"ZARNU_DEVICE", std::nullopt},
                       {"ZARNU_MODEL_FILE", std::nullopt}};
  }
  // Binary mode keeps the line ends as written. The stream is a temporary, so it is flushed and
  // closed before the path is returned and the runner can read the whole file.
  fs::path put(const std::string& name, const std::string& text) {
    fs::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The ASSERT here returns from this helper only: a failed build of the model is recorded, but
  // the calling test carries on.
  void make_tiny() {
    const std::string command = std::string(ZARNU_MAKE_TINY) + " '" + models.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Replaces the runner's options, so it must be called before run. Replies are used up in order,
  // one for each question that reaches the model.
  void script(const json& replies) {
    const fs::path path = cli.root() / "model-script.json";
    std::ofstream(path) << replies.dump();
    cli.options = {"--model-script", path.string()};
  }
  // Opens the file, waits for its load, runs the lines and gives back their replies alone.
  std::vector<json> run(const fs::path& file, std::vector<std::string> lines) {
    // The three set-up lines go in front, so the caller's line i has its raw text at written[i +
    // 3], while its parsed reply is element i of the returned vector.
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", file.string()}}), WAIT});
    // The second argument is the file dialog's answer: pick_open receives this path, which is what
    // lets open_file read it.
    auto result = cli.run(lines, json::array({file.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    // The raw lines are kept because nlohmann::json sorts object keys, so the parsed replies
    // cannot show the order in which keys were written.
    written = result.lines;
    // With fewer than three replies, begin() + 3 would run past the end. The empty result then
    // trips the size check in the caller.
    if (result.replies.size() < 3) return {};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(result.replies[i].contains("ok")) << result.replies[i];
    return {result.replies.begin() + 3, result.replies.end()};
  }
  testing::CliRunner cli;
  fs::path models;
  std::vector<std::string> written;
};

// Row 0 is n0,Sales,1000,123-45-6000,2024-01-01. The modulos hold the last part of ssn at four
// digits and the day between 1 and 9, so each value keeps its shape however many rows are asked
// for.
std::string staff(int rows) {
  std::string csv = "name,department,salary,ssn,start\n";
  const char* depts[] = {"Sales", "Ops", "IT"};
  for (int i = 0; i < rows; ++i)
    csv += "n" + std::to_string(i) + "," + depts[i % 3] + "," + std::to_string(1000 + i) + ",123-45-" +
           std::to_string(6000 + i % 1000) + ",2024-01-0" + std::to_string(1 + i % 9) + "\n";
  return csv;
}

TEST_F(SqlScripts, RunSqlAnswersItsTableAndStopsAt500Rows) {
  // 600 rows over three departments make 200 in each, and are also more than the 500 a reply
  // holds.
  auto file = put("staff.csv", staff(600));
  auto r = run(file,
               {cmd("run_sql", {{"sql", "SELECT department, count(*) AS n FROM view GROUP BY 1 ORDER BY 1"}}),
                cmd("run_sql", {{"sql", "SELECT name FROM view"}}), cmd("run_sql", {{"sql", "SELECT __rid FROM view"}}),
                cmd("run_sql", {{"sql", "SELECT name FROM view WHERE salary = 'none'"}})});
  // Stops the test here if a reply is missing, since the indexes below would otherwise run past
  // the end.
  ASSERT_EQ(r.size(), 4u);
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[0]["ok"]["cols"], json::array({"department", "n"}));
  // Cells come back as text, so even a count is "200" and not 200.
  EXPECT_EQ(r[0]["ok"]["rows"], json::parse(R"([["IT","200"],["Ops","200"],["Sales","200"]])"));
  EXPECT_EQ(r[0]["ok"]["truncated"], false);
  EXPECT_TRUE(r[0]["ok"]["ms"].is_number_unsigned());
  // Index 3 is the first reply after the three set-up lines. ordered_json keeps the keys as
  // written, which makes their order part of what is checked.
  const auto line = nlohmann::ordered_json::parse(written[3]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : line["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cols", "rows", "truncated", "ms"}));
  // 600 names match, so the reply is cut to 500 and says so. The grouped query above has three
  // rows and is not marked as cut.
  EXPECT_EQ(r[1]["ok"]["rows"].size(), 500u);
  EXPECT_EQ(r[1]["ok"]["truncated"], true);
  ASSERT_TRUE(r[2].contains("err")) << r[2];
  EXPECT_NE(r[2]["err"].get<std::string>().find("__rid"), std::string::npos) << r[2];
  // A query that finds nothing succeeds with an empty list. Comparing salary with 'none' raises no
  // conversion error, because the column is held as text.
  EXPECT_EQ(r[3]["ok"]["rows"], json::array());
}

TEST_F(SqlScripts, TheGuardRefusesAllButQueriesOfViewAndRunsNothing) {
  auto file = put("staff.csv", staff(10));
  const fs::path out = cli.root() / "copied.csv";
  const fs::path attached = cli.root() / "other.db";
  const std::vector<std::string> refused = {
      "SELECT * FROM data",
      "SELECT * FROM read_csv('" + file.string() + "')",
      "ATTACH '" + attached.string() + "' AS other",
      "COPY (SELECT * FROM view) TO '" + out.string() + "'",
      "PRAGMA database_list",
      "SET threads = 1",
      "SELECT * FROM range(3)",
      "SELECT * FROM view; DROP VIEW view",
  };
  // All the refused statements go through one session with a valid query last, so an effect of an
  // earlier one, such as the view being dropped, would show in the last reply.
  std::vector<std::string> lines;
  for (const std::string& sql : refused) lines.push_back(cmd("run_sql", {{"sql", sql}}));
  lines.push_back(cmd("run_sql", {{"sql", "SELECT count(*) AS n FROM view"}}));
  auto r = run(file, lines);
  ASSERT_EQ(r.size(), refused.size() + 1);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i]);
    ASSERT_TRUE(r[i].contains("err")) << r[i];
    EXPECT_FALSE(r[i]["err"].get<std::string>().empty());
  }
  // COPY would have made the first file and ATTACH the second, so their absence shows that the
  // statements were refused before running and not halfway through.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(attached));
  EXPECT_EQ(r.back()["ok"]["rows"], json::parse(R"([["10"]])"));
}

TEST_F(SqlScripts, MaskedAndPolicyLockedColumnsShowMaskedValuesOnly) {
  fs::create_directories(cli.data());
  // The policy names a kind of data and not a column, so ssn has to be recognised by what it
  // holds. The file is written before run starts the commands.
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"kinds": ["SSN"], "mode": "last4"})";
  auto file = put("staff.csv", staff(6));
  // The mask on name has to come first, as the queries after it are expected to see it.
  auto r = run(file, {op({{"type", "mask"}, {"col", "name"}, {"mode", "full"}}),
                      cmd("run_sql", {{"sql", "SELECT * FROM view LIMIT 1"}}),
                      cmd("run_sql", {{"sql", "SELECT name, ssn FROM view WHERE salary = '1000'"}}),
                      cmd("run_sql", {{"sql", "SELECT count(*) AS n FROM view WHERE ssn = '123-45-6000'"}})});
  ASSERT_EQ(r.size(), 4u);
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  const json row = r[1]["ok"]["rows"][0];
  EXPECT_EQ(r[1]["ok"]["cols"], json::array({"name", "department", "salary", "ssn", "start"}));
  EXPECT_NE(row[0], "n0");
  // 123-45-6000 has 11 characters: seven become stars and the last four stay.
  EXPECT_EQ(row[3], "*******6000");
  // Filtering on an unmasked column reaches the same first row, and its name must be masked to the
  // same value as in the first query.
  EXPECT_EQ(r[2]["ok"]["rows"], json::array({json::array({row[0], "*******6000"})}));
  // The filter compares against the masked text, so the clear number matches no row. Otherwise a
  // count would confirm a hidden value to whoever guessed it.
  EXPECT_EQ(r[3]["ok"]["rows"], json::parse(R"([["0"]])"));
}

TEST_F(SqlScripts, SqlFromTextMendsGuardsAndSaysWhyNot) {
  make_tiny();
  // Five replies serve eight questions. The first four questions take one each, the blank and the
  // overlong ones are turned away without using a reply, the seventh takes "SELECT 1;" and the
  // last finds none left.
  script({"SELECT department, sum(salary) AS total FROM view WHERE name STARTS WITH 'n1' GROUP BY department;",
          "SELECT * FROM data;", "-- CANNOT ANSWER: there are no dates", "", "SELECT 1;"});
  auto file = put("staff.csv", staff(12));
  auto r = run(
      file, {cmd("sql_from_text", {{"question", "total salary by department for n1 names"}}),
             cmd("sql_from_text", {{"question", "everything in data"}}),
             cmd("sql_from_text", {{"question", "when did they start?"}}), cmd("sql_from_text", {{"question", "hmm"}}),
             cmd("sql_from_text", {{"question", "   "}}), cmd("sql_from_text", {{"question", std::string(16385, 'a')}}),
             cmd("sql_from_text", {{"question", std::string(16384 - 5, ' ') + "total"}}),
             cmd("sql_from_text", {{"question", "one more"}})});
  ASSERT_EQ(r.size(), 8u);
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const std::string sql = r[0]["ok"]["sql"];
  // The model wrote STARTS WITH as an operator, and the reply carries it as a function call.
  EXPECT_NE(sql.find("starts_with(name, 'n1')"), std::string::npos) << sql;
  // The salary column is text, so the sum needs a cast. TRY_CAST gives null for a value that is
  // not a number, where a plain CAST would fail the query.
  EXPECT_NE(sql.find("TRY_CAST(\"salary\" AS DOUBLE)"), std::string::npos) << sql;
  EXPECT_TRUE(r[0]["ok"]["blocked"].is_null());
  const auto line = nlohmann::ordered_json::parse(written[3]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : line["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sql", "blocked", "ms"}));
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  // A query the guard refuses is still an ok reply: the SQL is given back unchanged and blocked
  // holds the reason.
  EXPECT_EQ(r[1]["ok"]["sql"], "SELECT * FROM data;");
  EXPECT_TRUE(r[1]["ok"]["blocked"].is_string());
  // The reason after the model's marker is given a capital and a full stop, and the example
  // question is built from this file's own columns.
  EXPECT_EQ(r[2], json({{"err",
                         "This file cannot answer that. There are no dates. Try asking about its columns, for "
                         "example \"total salary by department\"."}}));
  EXPECT_EQ(r[3], json({{"err", "I could not turn that into a query. Try naming the columns you want."}}));
  EXPECT_EQ(r[4], json({{"err", "Describe the query you want, in plain English."}}));
  // 16 KB is 16,384 bytes, so 16,385 is the first length refused.
  EXPECT_EQ(r[5], json({{"err", "Please shorten this request to 16 KB or less."}}));
  // Accepted at 16,384 bytes, then trimmed: the model answers it with the next reply.
  ASSERT_TRUE(r[6].contains("ok")) << r[6];
  // 16,379 spaces and the five letters of "total" make exactly 16,384 bytes, so the limit applies
  // to the question as sent, before trimming.
  EXPECT_EQ(r[6]["ok"]["sql"], "SELECT 1;");
  EXPECT_EQ(r[7], json({{"err", "The query could not be written (No scripted reply is left.)."}}));
}

// make_tiny is not called, so the models folder is empty and the command must answer with an
// error.
TEST_F(SqlScripts, SqlFromTextWithoutAModel) {
  auto file = put("staff.csv", staff(3));
  auto r = run(file, {cmd("sql_from_text", {{"question", "total salary"}})});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], json({{"err", "the built-in assistant model is missing from this install"}}));
}

}  // namespace
}  // namespace zarnu::commands
