// Opening files through the command runner as a user would: picked through the scripted dialog, loaded in the
// background, then seen through status.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"
#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;

// Takes no path: the answer comes from the array handed to cli.run.
std::string pick() {
  return cmd("pick_open", {{"options", json::object()}});
}

class OpenScripts : public ::testing::Test {
 protected:
  // Binary mode writes the newlines exactly as given on any platform. The stream is a temporary,
  // so the file is flushed and closed before its path is returned to the test.
  std::filesystem::path put(const std::string& name, const std::string& text) {
    auto path = files() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Safe to call repeatedly, since creating a directory that already exists is not an error. Tests
  // use it directly when they need a path without writing a file through put.
  std::filesystem::path files() {
    auto dir = cli.root() / "files";
    std::filesystem::create_directories(dir);
    return dir;
  }
  // The last status of a run, after checking that every reply before it succeeded.
  static json settled(const testing::CliResult& run) {
    // An EXPECT does not end the function, so the empty case needs its own return: calling back()
    // on an empty vector is undefined. The caller then gets a null json and its own checks fail as
    // well.
    EXPECT_FALSE(run.replies.empty()) << run.errors;
    if (run.replies.empty()) return json();
    for (const auto& r : run.replies) EXPECT_TRUE(r.contains("ok")) << r.dump();
    return run.replies.back().value("ok", json());
  }
  testing::CliRunner cli;
};

TEST_F(OpenScripts, APickedCsvLoadsAndShowsItsHeadersRowsAndStrays) {
  // Two written rows plus p0 to p39 make the 42 rows expected below. In amount, 41 cells are
  // numbers and one is "oops", hence filled 42 and bad 1.
  std::string text = "name,amount,when\nann,10,2024-01-01\nbob,oops,2024-01-02\n";
  for (int i = 0; i < 40; ++i) text += "p" + std::to_string(i) + "," + std::to_string(i) + ",2024-02-01\n";
  auto csv = put("people.csv", text);
  // The load runs in the background, so WAIT must come last: its reply is the status that settled
  // returns.
  auto run = cli.run({pick(), cmd("open_file", {{"path", csv.string()}}), WAIT}, json::array({csv.string()}));
  const json s = settled(run);
  EXPECT_EQ(s["file"], "people.csv");
  EXPECT_EQ(s["headers"], json({"name", "amount", "when"}));
  EXPECT_EQ(s["ingest"], "done");
  EXPECT_EQ(s["total_rows"], 42);
  EXPECT_EQ(s["cancellable"], json::array());
  EXPECT_EQ(s["last_what"], "load");
  EXPECT_EQ(s["rogue"], json::parse(R"([{"col":"amount","filled":42,"bad":1}])"));
  // The opened file took the place of the empty tab it was opened from.
  ASSERT_EQ(s["tabs"].size(), 1u);
  EXPECT_EQ(s["tabs"][0]["name"], "people.csv");
  EXPECT_EQ(s["tabs"][0]["active"], true);
}

TEST_F(OpenScripts, ParquetAndJsonLoadWithoutALineIndex) {
  auto parquet = files() / "rows.parquet";
  {
    // This in-memory database serves just to write the Parquet file; the block closes it before
    // the runner starts.
    auto con = engine::memory_db(support::test_env());
    ASSERT_TRUE(con) << con.error();
    auto made = con->exec("COPY (SELECT i AS id, 'v' || i AS label FROM range(5) r(i)) TO '" + parquet.string() +
                          "' (FORMAT PARQUET)");
    ASSERT_TRUE(made) << made.error();
  }
  auto jsonl = put("rows.json", R"([{"id": 1, "label": "a"}, {"id": 2, "label": "b"}])");
  // Both picks come first, using up the two scripted answers in order. The replies are then 0 and
  // 1 for the picks, 2 and 4 for the opens, and 3 and 5 for the status after each load.
  auto run = cli.run({pick(), pick(), cmd("open_file", {{"path", parquet.string()}}), WAIT,
                      cmd("open_file", {{"path", jsonl.string()}}), WAIT},
                     json::array({parquet.string(), jsonl.string()}));
  ASSERT_EQ(run.replies.size(), 6u) << run.errors;
  const json first = run.replies[3]["ok"], second = run.replies[5]["ok"];
  EXPECT_EQ(first["headers"], json({"id", "label"}));
  EXPECT_EQ(first["total_rows"], 5);
  EXPECT_EQ(first["indexed_rows"], 0);
  EXPECT_EQ(second["headers"], json({"id", "label"}));
  EXPECT_EQ(second["total_rows"], 2);
  EXPECT_EQ(second["indexed_rows"], 0);
  // The first tab already holds the Parquet file, so the second open adds a tab and makes it
  // current instead of replacing one.
  EXPECT_EQ(second["tabs"].size(), 2u);
  EXPECT_EQ(second["tabs"][1]["active"], true);
}

TEST_F(OpenScripts, ARefusedOpenLeavesAnEmptyTabCurrent) {
  // Picked, but gone by the time it is opened.
  auto run = cli.run({pick(), cmd("open_file", {{"path", (files() / "missing.csv").string()}}), WAIT},
                     json::array({(files() / "missing.csv").string()}));
  // Replies are checked one by one here because settled would fail on the error expected from the
  // open.
  ASSERT_EQ(run.replies.size(), 3u) << run.errors;
  EXPECT_TRUE(run.replies[1].contains("err")) << run.replies[1].dump();
  const json s = run.replies[2]["ok"];
  EXPECT_EQ(s["headers"], json::array());
  EXPECT_EQ(s["ingest"], "idle");
  ASSERT_EQ(s["tabs"].size(), 1u);
  EXPECT_EQ(s["tabs"][0]["active"], true);
  EXPECT_EQ(s["tabs"][0]["path"], nullptr);
}

TEST_F(OpenScripts, APolicyLockGivesOneMaskStepAfterTheLoad) {
  // An ofstream does not create directories, and a failed write would go unnoticed, so the data
  // directory has to exist first. The policy is in place before the session starts.
  std::filesystem::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"columns": ["SSN"], "mode": "last4"})";
  auto csv = put("staff.csv", "name,ssn\nann,123-45-6789\nbob,987-65-4321\n");
  auto run = cli.run({pick(), cmd("open_file", {{"path", csv.string()}}), WAIT}, json::array({csv.string()}));
  const json s = settled(run);
  ASSERT_EQ(s["nodes"].size(), 2u) << s.dump();
  EXPECT_EQ(s["nodes"][1]["kind"], "mask");
  // The policy says SSN and the file says ssn: the match ignores case, and the step carries the
  // file's own spelling.
  EXPECT_EQ(s["nodes"][1]["target"], "ssn");
  EXPECT_EQ(s["masked"], json::parse(R"([{"col":"ssn","mode":"last4"}])"));
}

}  // namespace
}  // namespace zarnu::commands
