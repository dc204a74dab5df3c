/*
 * Drives the built command runner as a separate process and checks what it prints. Most tests
 * build a list of script lines, hand it to a CliRunner and match reply i against line i, so the
 * order of a script is part of its expectations. A CliRunner keeps its folders between runs, which
 * lets a test check what a later process finds there. Error texts are compared through err_of, and
 * sizes are asserted before replies are indexed. The wait predicate and the scripted dialogs are
 * also called directly, without a child process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/runner.hpp"
#include "cli/scripted_dialogs.hpp"
#include "cli_fixture.hpp"
#include "main/table.hpp"

namespace zarnu::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CliRunner;
using testing::cmd;

// A reply with no "err" gives "(no err)", so tables of expected errors can also name success.
// Output that was not JSON gives the same text, so this alone does not prove an "ok".
std::string err_of(const json& reply) {
  return reply.is_object() && reply.contains("err") ? reply["err"].get<std::string>() : std::string("(no err)");
}

// Arguments are left empty on purpose: a command that complains about a missing key was still
// found, so only the not-found text counts as a failure here.
TEST(Cli, EveryNameIsFoundAndOnlyExactly) {
  CliRunner cli;
  std::vector<std::string> script;
  std::vector<std::string> names;
  for (const auto& c : main::command_table()) {
    names.emplace_back(c.name);
    script.push_back(cmd(std::string(c.name)));
  }
  // Near misses in case, in surrounding spaces and in hyphen for underscore. None may be folded or
  // trimmed into a real name.
  for (const char* near : {"Status", "status ", " app_version", "APP_VERSION", "fetch-rows"})
    script.push_back(cmd(near));
  auto run = cli.run(script);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.replies.size(), script.size());
  // Adding or removing a command in the table means changing this number too.
  ASSERT_EQ(names.size(), 106u);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_NE(err_of(run.replies[i]), "Command " + names[i] + " not found") << names[i];
  // The near misses follow the real names, at indexes 106 to 110. Each name is read back from its
  // script line, so its spaces are compared as they were sent.
  for (std::size_t i = names.size(); i < script.size(); ++i) {
    auto name = json::parse(script[i])["cmd"].get<std::string>();
    EXPECT_EQ(err_of(run.replies[i]), "Command " + name + " not found");
  }
}

// first_launch answers true once per data folder: the second call in one process is already false,
// and so is the first call of the next process.
TEST(Cli, AtOnceCommandsAndTheFirstLaunch) {
  CliRunner cli;
  auto first =
      cli.run({cmd("app_version"), cmd("first_launch"), cmd("first_launch"), cmd("store_managed"), cmd("clear_ask")});
  ASSERT_EQ(first.status, 0) << first.errors;
  // A build from source carries the development update key: not a store copy.
  EXPECT_EQ(first.lines, (std::vector<std::string>{R"({"ok":"2.0.1"})", R"({"ok":true})", R"({"ok":false})",
                                                   R"({"ok":false})", R"({"ok":null})"}));
  // The same CliRunner, hence the same data folder, but a new process: the answer has to come from
  // what the first run stored.
  auto second = cli.run({cmd("first_launch")});
  EXPECT_EQ(second.lines, (std::vector<std::string>{R"({"ok":false})"}));
  // Without a data folder there is nothing to have launched before.
  EXPECT_EQ(cli.run({cmd("first_launch")}, std::nullopt, false).lines, (std::vector<std::string>{R"({"ok":false})"}));
}

TEST(Cli, SettingsRoundTripSealed) {
  CliRunner cli;
  // The date format differs from the default that the first reply shows, so reading it back proves
  // that the write took effect.
  json settings = {{"warn_before_export", false}, {"hold_back_flagged", true},       {"date_format", "%d/%m/%Y"},
                   {"date_reading", "mdy"},       {"confirm_before_deleting", true}, {"reopen_last_files", false},
                   {"toolbar_hidden", {"pivot"}}, {"encrypt_working_copies", true}};
  // In order: the defaults, a write, a read, a value of the wrong type, and no settings at all.
  // The two refused writes come last, so the later run at the end also shows that they left the
  // stored settings alone.
  auto run = cli.run({cmd("settings_get"), cmd("settings_set", {{"settings", settings}}), cmd("settings_get"),
                      cmd("settings_set", {{"settings", {{"date_format", 5}}}}), cmd("settings_set")});
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.replies.size(), 5u);
  EXPECT_EQ(run.replies[0]["ok"]["date_format"], "%Y-%m-%d");
  EXPECT_EQ(run.replies[1]["ok"], settings);
  EXPECT_EQ(run.replies[2]["ok"], settings);
  // Only the start is fixed, up to where the reason for the wrong type begins. A missing key below
  // is compared whole.
  EXPECT_TRUE(err_of(run.replies[3]).starts_with("invalid args `settings` for command `settings_set`: "))
      << run.lines[3];
  EXPECT_EQ(err_of(run.replies[4]),
            "invalid args `settings` for command `settings_set`: command settings_set missing required key settings");
  // The raw bytes are searched for a key name that plain JSON would contain. The check that they
  // are not empty comes first, since an empty or absent file would pass the search too.
  std::stringstream stored;
  stored << std::ifstream(cli.data() / "settings.json", std::ios::binary).rdbuf();
  ASSERT_FALSE(stored.str().empty());
  EXPECT_EQ(stored.str().find("date_format"), std::string::npos) << "settings.json must be sealed";
  // A later run reads what was stored.
  EXPECT_EQ(cli.run({cmd("settings_get")}).replies.at(0)["ok"], settings);
}

// Blank and malformed lines are answered in place rather than skipped, so a caller can pair
// replies with lines by counting. The valid last line shows that the runner carries on after them.
TEST(Cli, EveryLineGetsOneAnswer) {
  CliRunner cli;
  // Compared as text, so the reply's exact form counts, not just its meaning.
  const std::string bad = json{{"err", bad_line}}.dump();
  std::vector<std::string> script{"",
                                  "   ",
                                  "not json",
                                  "[]",
                                  "42",
                                  R"({"cmd":5})",
                                  R"({"cmd":"app_version","args":{},"extra":1})",
                                  R"({"wait":"soon"})",
                                  R"({"wait":-1})",
                                  R"({"args":{}})",
                                  R"({"cmd":"app_version"})"};
  auto run = cli.run(script);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), script.size());
  // Stops one short of the end, because the last line is the valid one.
  for (std::size_t i = 0; i + 1 < script.size(); ++i) EXPECT_EQ(run.lines[i], bad) << script[i];
  EXPECT_EQ(run.lines.back(), R"({"ok":"2.0.1"})");
}

TEST(Cli, OverDeepPayloadsAreRefusedBeforeDecoding) {
  CliRunner cli;
  // nested(2) gives [[]]: the depth is the number of opening brackets.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The args object is one level; the op value adds the rest.
  std::string deep = R"({"cmd":"apply_op","args":{"op":)" + nested(127) + "}}";
  // One level for args plus 126 makes 127, which is accepted; the line above has 1 + 127 = 128 and
  // is refused. The accepted one then fails on `op` itself, which shows that it got as far as
  // decoding.
  std::string fine = R"({"cmd":"apply_op","args":{"op":)" + nested(126) + "}}";
  auto run = cli.run({deep, fine});
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ(err_of(run.replies[0]), "invalid args for command `apply_op`: recursion limit exceeded");
  EXPECT_TRUE(err_of(run.replies[1]).starts_with("invalid args `op` for command `apply_op`: ")) << run.lines[1];
}

TEST(Cli, EveryLineIsHeldToTheDepthLimitWhateverItNames) {
  // Commands answered at once and names not in the table never decode their arguments, yet the line was
  // written back out whole: a deep one ran the runner out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Replies 0 to 5 belong to the six names, 6 to the depth placed inside an args object, 7 to the
  // deep wait and 8 to the plain command that proves the process is still running.
  std::vector<std::string> script;
  // no_such is expected to give the depth error and not the not-found one, so depth is tested
  // before the name is looked up.
  const std::vector<std::string> names{"app_version",   "clear_ask", "first_launch",
                                       "store_managed", "no_such",   "status"};
  for (const auto& name : names) script.push_back(R"({"cmd":")" + name + R"(","args":)" + deep + "}");
  script.push_back(R"({"cmd":"app_version","args":{"x":)" + deep + "}}");
  script.push_back(R"({"wait":)" + deep + "}");
  script.push_back(R"({"cmd":"app_version"})");
  CliRunner cli;
  auto run = cli.run(script);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.replies.size(), script.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(err_of(run.replies[i]), "invalid args for command `" + names[i] + "`: recursion limit exceeded");
  EXPECT_EQ(err_of(run.replies[names.size()]), "invalid args for command `app_version`: recursion limit exceeded");
  // A wait names no command to put in the message, so it gets the general bad-line answer.
  EXPECT_EQ(err_of(run.replies[names.size() + 1]), bad_line);
  EXPECT_EQ(run.lines.back(), R"({"ok":"2.0.1"})");
}

TEST(Cli, SameAnswersAsTheWindow) {
  // The window's end-to-end test reads the same cases.
  std::ifstream f(std::string(ZARNU_APP_TESTS) + "/data/same_calls.json");
  // Each case holds "cmd", "args" and either "ok" or "err". Parsing throws if the file cannot be
  // read, which fails the test.
  json cases = json::parse(f);
  std::vector<std::string> script;
  for (const auto& c : cases) script.push_back(cmd(c["cmd"].get<std::string>(), c["args"]));
  CliRunner cli;
  auto run = cli.run(script);
  ASSERT_EQ(run.replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].contains("ok"))
      EXPECT_EQ(run.replies[i]["ok"], cases[i]["ok"]) << script[i];
    else
      EXPECT_EQ(err_of(run.replies[i]), cases[i]["err"].get<std::string>()) << script[i];
  }
}

TEST(Cli, PlansAndPriorChartsAreReadBeforeTheAskBox) {
  CliRunner cli;
  const std::string plan = "invalid args `plan` for command `apply_plan`: ";
  const std::string prior = "invalid args `priorChart` for command `ask`: ";
  // The error is compared whole, with "(no err)" standing for a reply that succeeded.
  struct Case {
    std::string line;
    std::string err;
  };
  // A braced list of string-keyed pairs turns into a JSON object, so the plans that must be arrays
  // are parsed from text or made with json::array(). In the fourth plan the undo step is valid but
  // the sort lacks `col`, and the whole plan is refused. A null priorChart counts as none given,
  // so those questions get as far as the check for an open file.
  const std::vector<Case> cases{
      {cmd("apply_plan"), plan + "command apply_plan missing required key plan"},
      {cmd("apply_plan", {{"plan", nullptr}}), plan + "invalid type: null, expected a sequence"},
      {cmd("apply_plan", {{"plan", {{"action", "undo"}}}}), plan + "invalid type: map, expected a sequence"},
      {cmd("apply_plan", {{"plan", json::parse(R"([{"action":"undo"},{"action":"sort"}])")}}),
       plan + "missing field `col`"},
      {cmd("apply_plan", {{"plan", json::array()}}), "Choose between 1 and 64 steps."},
      // Read whole, the plan runs: without a file its first step says so in the reply.
      {cmd("apply_plan", {{"plan", json::parse(R"([{"action":"undo"},["freeze"]])")}}), "(no err)"},
      {cmd("ask", {{"question", "by year?"}, {"priorChart", {{"col", "Region"}, {"agg", "sum"}}}}),
       prior + "missing field `kind`"},
      {cmd("ask", {{"question", "by year?"}, {"priorChart", "bar"}}),
       prior + "invalid type: string \"bar\", expected struct ChartReq"},
      {cmd("ask", {{"question", "by year?"}, {"priorChart", nullptr}}), "Open a file first."},
      {cmd("ask", {{"question", "by year?"}}), "Open a file first."},
  };
  std::vector<std::string> script;
  for (const auto& c : cases) script.push_back(c.line);
  auto run = cli.run(script);
  ASSERT_EQ(run.replies.size(), cases.size()) << run.errors;
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(err_of(run.replies[i]), cases[i].err) << cases[i].line;
}

TEST(Cli, WaitAnswersTheStatusReply) {
  CliRunner cli;
  auto run = cli.run({R"({"wait":1})", R"({"cmd":"status"})"});
  ASSERT_EQ(run.lines.size(), 2u) << run.errors;
  // The keys as written, in order: an empty tab that waits for nothing.
  const std::vector<std::string> keys = {"file",       "headers",     "indexed_rows", "index_complete", "scan_pct",
                                         "scan_error", "ingest",      "read_pct",     "read_eta",       "rejected",
                                         "rogue",      "cancellable", "total_rows",   "view_rows",      "query_mode",
                                         "current",    "nodes",       "view_state",   "masked",         "marks",
                                         "paints",     "filters",     "sort",         "export",         "tabs",
                                         "last_what",  "last_ms",     "doing_what",   "source_warning", "progress"};
  for (const auto& line : run.lines) {
    // ordered_json keeps the keys as they were written; plain json would sort them and hide a
    // change of order.
    auto reply = nlohmann::ordered_json::parse(line);
    ASSERT_TRUE(reply.contains("ok")) << line;
    std::vector<std::string> written;
    for (const auto& item : reply["ok"].items()) written.push_back(item.key());
    EXPECT_EQ(written, keys);
    EXPECT_EQ(reply["ok"]["view_state"], "ready");
    EXPECT_EQ(reply["ok"]["tabs"][0]["name"], "Untitled");
    EXPECT_EQ(reply["ok"]["file"], "");
  }
  // Any one of three signs keeps a wait going: a running ingest, a building view or a non-empty
  // cancellable list. Failed states count as finished, or a wait would last until its time ran
  // out.
  EXPECT_TRUE(busy(json::parse(R"({"ingest":"running","view_state":"ready","cancellable":[]})")));
  EXPECT_TRUE(busy(json::parse(R"({"ingest":"done","view_state":"building","cancellable":[]})")));
  EXPECT_TRUE(busy(json::parse(R"({"ingest":"done","view_state":"ready","cancellable":["scan"]})")));
  EXPECT_FALSE(busy(json::parse(R"({"ingest":"done","view_state":"ready","cancellable":[]})")));
  EXPECT_FALSE(busy(json::parse(R"({"ingest":"failed: x","view_state":"failed: y","cancellable":[]})")));
}

// Both start-ups run the sweep of earlier runs' sessions: a session whose run ended goes, with the
// alias link it made for a source name the engine would read as a pattern, and not what the link
// points to.
TEST(Cli, StartUpSweepsEndedSessionsAndTheirLinks) {
  CliRunner cli;
  const fs::path user = cli.root() / "user" / "sales [final].csv";
  fs::create_directories(user.parent_path());
  std::ofstream(user) << "a\n1\n";
  // The folder name carries the effective user id, so it must be built from the same call here for
  // the runner to find the planted session.
  const fs::path root = cli.work() / ("zarnu-private-" + std::to_string(::geteuid()));
  const fs::path old = root / "session-Ended1";
  fs::create_directories(old);
  // Set explicitly because create_directories leaves the mode to the umask; both folders end up
  // open to their owner alone.
  fs::permissions(root, fs::perms::owner_all);
  fs::permissions(old, fs::perms::owner_all);
  // The stream closes at once, so no process holds the lease and the session looks like one whose
  // run has ended.
  std::ofstream(old / ".zarnu-lease");
  std::ofstream(old / ".zarnu-artifacts-v1.json") << R"(["t.duckdb","t.source0.csv"])";
  std::ofstream(old / "t.duckdb") << std::string(4096, 'x');
  fs::create_symlink(user, old / "t.source0.csv");

  auto run = cli.run({R"({"wait":20})"});
  ASSERT_EQ(run.status, 0) << run.errors;
  // symlink_status looks at the entry itself. The user's file must still be a regular file of 4
  // bytes, "a\n1\n", so the link was removed without following it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(old))) << run.errors;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(user)));
  EXPECT_EQ(fs::file_size(user), 4u);
  EXPECT_NE(run.errors.find("reclaimed "), std::string::npos) << run.errors;
}

TEST(ScriptedDialogs, AnswerInOrderAndFailWhenOut) {
  std::FILE* log = std::tmpfile();
  // Seven answers for the first seven calls, taken in order; null means the dialog was dismissed,
  // which is a value and not an error.
  ScriptedDialogs d(json::parse(R"(["/a.csv", ["/b.csv", "/c.csv"], null, "/out.csv", "Replace", 5, null])"), log);
  commands::OpenDialog one{"Open a file", "/home", {}, false, false};
  commands::OpenDialog many{"Open files", std::nullopt, {}, true, false};
  EXPECT_EQ(d.open(one).value(), (std::vector<std::string>{"/a.csv"}));
  EXPECT_EQ(d.open(many).value(), (std::vector<std::string>{"/b.csv", "/c.csv"}));
  EXPECT_EQ(d.open(one).value(), std::nullopt);
  EXPECT_EQ(d.save({"Save as", std::nullopt, {}}).value(), "/out.csv");
  EXPECT_EQ(d.message({"Replace?", "It exists.", {"Replace", "Cancel"}}).value(), "Replace");
  // The misfit is used up all the same: the next call gets the null after it.
  EXPECT_EQ(d.save({"Save as", std::nullopt, {}}).error(), no_answer);  // 5 is no path
  EXPECT_EQ(d.message({"Sure?", "", {"Yes"}}).value(), std::nullopt);
  EXPECT_EQ(d.open(one).error(), no_answer);  // none left
  // A list where one path is wanted, or a button the dialog lacks, does not fit.
  ScriptedDialogs strict(json::parse(R"([["/a", "/b"], "Maybe"])"), log);
  EXPECT_EQ(strict.open(one).error(), no_answer);
  EXPECT_EQ(strict.message({"Sure?", "", {"Yes", "No"}}).error(), no_answer);

  // Both objects wrote to this one stream, 8 questions and then 2, so 10 lines are expected:
  // refused questions are logged as well. Rewinding is also what permits reading after writing.
  // Each line must fit the buffer, since a split one would not parse.
  std::rewind(log);
  std::vector<json> asked;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, log)) asked.push_back(json::parse(buf));
  std::fclose(log);
  ASSERT_EQ(asked.size(), 10u);
  EXPECT_EQ(asked[0], json::parse(R"({"kind":"open","title":"Open a file","message":"","default_path":"/home"})"));
  // Index 4 is the fifth question, the one about replacing the file.
  EXPECT_EQ(asked[4]["kind"], "message");
  EXPECT_EQ(asked[4]["message"], "It exists.");
}

}  // namespace
}  // namespace zarnu::cli
