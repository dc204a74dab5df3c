// Recording steps over a loaded file through the command runner, and the views they build, seen through status.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;
using testing::op;

// Gives each test its own runner and a small generated file. Amounts run from 60 down to 1, so an
// ascending sort has to reverse the rows, and every third city is Oslo, which makes 20 of 60.
class StepScripts : public ::testing::Test {
 protected:
  StepScripts() {
    std::filesystem::create_directories(cli.root() / "files");
    csv = cli.root() / "files" / "people.csv";
    std::ofstream out(csv);
    out << "name,city,amount\n";
    for (int i = 0; i < 60; ++i) out << "p" << i << "," << (i % 3 == 0 ? "Oslo" : "Rome") << "," << (60 - i) << "\n";
  }
  // Opens the file, waits for its load, then runs the lines.
  testing::CliResult run(std::vector<std::string> lines) {
    // These three lines go first, so their replies come first too and are cut off below; a test
    // can then number replies from its own first line. The cut is limited to the replies received,
    // in case the run ended early.
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", csv.string()}}), WAIT});
    auto result = cli.run(lines, json::array({csv.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    result.replies.erase(result.replies.begin(),
                         result.replies.begin() + std::min<std::size_t>(3, result.replies.size()));
    return result;
  }
  testing::CliRunner cli;
  std::filesystem::path csv;
};

// Replies follow the lines: 1 is the status right after the sort, 2 the one after waiting, 4 the
// one after the unsort and 6 the one after the second sort. No wait precedes reply 6, so ready
// there means that nothing was rebuilt.
TEST_F(StepScripts, ASortBuildsOnceAndIsReusedAfterUnsortAndSortAgain) {
  const std::string sort = op({{"type", "sort"}, {"col", "amount"}, {"desc", false}});
  auto r = run({sort, cmd("status"), WAIT, op({{"type", "unsort"}}), cmd("status"), sort, cmd("status")});
  ASSERT_EQ(r.replies.size(), 7u);
  const json building = r.replies[1]["ok"], ready = r.replies[2]["ok"];
  EXPECT_EQ(building["view_state"], "building");
  EXPECT_NE(std::find(building["cancellable"].begin(), building["cancellable"].end(), "view"),
            building["cancellable"].end())
      << building["cancellable"];
  EXPECT_EQ(ready["view_state"], "ready");
  EXPECT_EQ(ready["view_rows"], 60);
  EXPECT_EQ(ready["sort"], json::parse(R"({"col":"amount","desc":false,"shown":"amount"})"));
  EXPECT_EQ(r.replies[4]["ok"]["view_state"], "ready");
  // The same sort again is the view already built: ready at the first poll.
  EXPECT_EQ(r.replies[6]["ok"]["view_state"], "ready");
  EXPECT_EQ(r.replies[6]["ok"]["view_rows"], 60);
}

// Replies 0, 1, 2 and 5 are accepted: the rename, both sorts and the drop. The second sort answers
// ok but adds no node, which leaves the origin, rename, sort and drop, four in all. Refused steps
// add none either.
TEST_F(StepScripts, StepsAreRecordedOnTheUnderlyingColumnAndOnlyWhenTheyChangeSomething) {
  const std::string sort = op({{"type", "sort"}, {"col", "town"}, {"desc", true}});
  auto r = run({op({{"type", "rename_column"}, {"col", "city"}, {"to", "town"}}), sort, sort,
                op({{"type", "rename_column"}, {"col", "name"}, {"to", "TOWN"}}),
                op({{"type", "rename_column"}, {"col", "name"}, {"to", " "}}),
                op({{"type", "drop_column"}, {"col", "amount"}}),
                op({{"type", "sort"}, {"col", "amount"}, {"desc", false}}), cmd("jump", {{"id", 99}}), WAIT});
  ASSERT_EQ(r.replies.size(), 9u);
  for (std::size_t i : {0u, 1u, 2u, 5u}) EXPECT_TRUE(r.replies[i].contains("ok")) << i << ": " << r.replies[i];
  // A name taken by another column, ignoring letter case, and a blank name are refused.
  EXPECT_TRUE(r.replies[3].contains("err")) << r.replies[3];
  EXPECT_TRUE(r.replies[4].contains("err")) << r.replies[4];
  // The column was dropped by the step before, so a sort can no longer find it.
  EXPECT_EQ(r.replies[6], json({{"err", "This file has no column called 'amount'"}}));
  EXPECT_EQ(r.replies[7], json({{"err", "Something went wrong. Try again."}}));
  const json s = r.replies[8]["ok"];
  // Sorting twice in a row leaves one sort step, recorded on the column the rename names.
  ASSERT_EQ(s["nodes"].size(), 4u) << s["nodes"];
  EXPECT_EQ(s["nodes"][1]["kind"], "rename");
  EXPECT_EQ(s["nodes"][2]["kind"], "sort");
  EXPECT_EQ(s["nodes"][2]["target"], "city");
  EXPECT_EQ(s["sort"], json::parse(R"({"col":"city","desc":true,"shown":"town"})"));
  EXPECT_EQ(s["nodes"][3]["kind"], "drop");
}

// Does not use run(), which waits for the load to finish before the test's own lines. Here the
// cancel has to follow the open directly, and two million rows keep the read going long enough for
// it to arrive.
TEST_F(StepScripts, CancellingTheReadEndsTheLoadWithNothingInProgress) {
  auto big = cli.root() / "files" / "big.csv";
  {
    // The inner scope closes the stream, so the file is fully written before the runner opens it.
    std::ofstream out(big);
    out << "a,b,c,d\n";
    for (int i = 0; i < 2'000'000; ++i) out << i << ",some text here," << i * 3 << ",more text\n";
  }
  auto result = cli.run({cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", big.string()}}),
                         cmd("cancel", {{"what", "read"}}), WAIT},
                        json::array({big.string()}));
  ASSERT_EQ(result.replies.size(), 4u) << result.errors;
  // True means that a running read was found and told to stop; with nothing to stop the answer
  // would be false.
  EXPECT_EQ(result.replies[2], json({{"ok", true}}));
  const json s = result.replies[3]["ok"];
  // A cancelled load ends as a failed one whose reason is cancelled, and it leaves neither a
  // cancellable entry nor a current action behind.
  EXPECT_EQ(s["ingest"], "failed: cancelled");
  EXPECT_EQ(s["cancellable"], json::array());
  EXPECT_EQ(s["doing_what"], "");
}

}  // namespace
}  // namespace zarnu::commands
