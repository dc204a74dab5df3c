// Rejected lines of a loaded file through the command runner: paging them, planning their repair and bringing
// them back as steps.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;

const char* TOO_MANY_EXTRA =
    "These lines hold too many extra values to bring back at once. Choose fewer lines, or bring them back without "
    "the extra values.";

using Cells = std::vector<std::vector<std::string>>;

// The cells of a fetch_rows reply, row by row.
Cells cells(const json& reply) {
  Cells out;
  for (const auto& row : reply["ok"]["rows"]) out.push_back(row["cells"].get<std::vector<std::string>>());
  return out;
}

class RejectScripts : public ::testing::Test {
 protected:
  RejectScripts() { std::filesystem::create_directories(cli.root() / "files"); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = cli.root() / "files" / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens the file, waits for its load, then runs the lines; the replies of the lines only.
  testing::CliResult run(const std::filesystem::path& csv, std::vector<std::string> lines) {
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", csv.string()}}), WAIT});
    auto result = cli.run(lines, json::array({csv.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    const std::size_t skip = std::min<std::size_t>(3, result.replies.size());
    result.replies.erase(result.replies.begin(), result.replies.begin() + skip);
    result.lines.erase(result.lines.begin(), result.lines.begin() + skip);
    return result;
  }
  testing::CliRunner cli;
};

// Lines 3 and 6 hold too many fields (6 with a quoted comma), 4 too few; the last opens a quote it never closes,
// which the reader takes as a row of its own: four rows are kept.
const char* MIXED = "a,b,c\n1,2,3\nx,y,z,w\np,q\n4,5,6\ne1,e2,\"e,3\",e4,e5\n7,8,9\nm,\"n,o\n";

TEST_F(RejectScripts, PagesAreClampedAndKeepTheTrueTotal) {
  auto csv = write("mixed.csv", MIXED);
  auto r = run(csv, {cmd("rejects", {{"offset", 0}, {"limit", 0}}), cmd("rejects", {{"offset", 0}, {"limit", 10000}}),
                     cmd("rejects", {{"offset", 1}, {"limit", 1}}), cmd("rejects", {{"offset", 50}, {"limit", 10}})});
  ASSERT_EQ(r.replies.size(), 4u);
  const std::string line3 =
      R"({"line":3,"column":"","kind":"TOO MANY COLUMNS","text":"x,y,z,w","why":"This line has more values than there are columns."})";
  // Keys in order, written as they stand.
  EXPECT_EQ(r.lines[0], R"({"ok":{"total":3,"rows":[)" + line3 + R"(],"file":"mixed.csv","note":null}})");
  const json all = r.replies[1]["ok"];
  ASSERT_EQ(all["rows"].size(), 3u) << all;
  EXPECT_EQ(all["rows"][1]["line"], 4);
  EXPECT_EQ(all["rows"][1]["why"], "This line has fewer values than there are columns.");
  EXPECT_EQ(all["rows"][2]["text"], "e1,e2,\"e,3\",e4,e5");
  EXPECT_EQ(r.replies[2]["ok"]["rows"].size(), 1u);
  EXPECT_EQ(r.replies[2]["ok"]["rows"][0]["line"], 4);
  EXPECT_EQ(r.replies[3], json::parse(R"({"ok":{"total":3,"rows":[],"file":"mixed.csv","note":null}})"));
}

TEST_F(RejectScripts, APlanCountsOnlyTheChosenLinesStillRejected) {
  auto csv = write("mixed.csv", MIXED);
  auto r = run(csv, {cmd("repair_plan", {{"lines", {3, 4, 6, 2, 99}}}), cmd("repair_plan", {{"lines", {2, 99}}}),
                     cmd("recover_lines", {{"lines", {2, 99}}, {"keepExtra", true}})});
  ASSERT_EQ(r.replies.size(), 3u);
  EXPECT_EQ(r.lines[0], R"({"ok":{"fields":5,"columns":3,"short":1,"long":2,"extra_columns":2}})");
  EXPECT_EQ(r.lines[1], R"({"ok":{"fields":0,"columns":3,"short":0,"long":0,"extra_columns":0}})");
  EXPECT_EQ(r.replies[2], json({{"err", "Those lines are no longer among the skipped lines."}}));
}

TEST_F(RejectScripts, RecoveredLinesAreStepsThatAJumpUndoes) {
  auto csv = write("mixed.csv", MIXED);
  auto r = run(csv, {cmd("recover_lines", {{"lines", {6, 3, 6}}, {"keepExtra", true}}), cmd("status"), WAIT,
                     cmd("jump", {{"id", 0}}), WAIT, cmd("recover_lines", {{"lines", {3, 4}}, {"keepExtra", false}}),
                     WAIT, cmd("recover_edited", {{"line", 4}, {"values", {"p", "q", "r", "s"}}}),
                     cmd("recover_edited", {{"line", 4}, {"values", {"p"}}}), WAIT,
                     cmd("fetch_rows", {{"start", 4}, {"count", 10}})});
  ASSERT_EQ(r.replies.size(), 11u);
  EXPECT_EQ(r.replies[0], json({{"ok", 3}}));
  // Two surplus positions make two columns, then the rows; a line asked twice comes back once.
  const json kept = r.replies[2]["ok"];
  EXPECT_EQ(kept["headers"], json({"a", "b", "c", "column 4", "column 5"}));
  EXPECT_EQ(kept["view_state"], "ready");
  EXPECT_EQ(kept["view_rows"], 6);
  ASSERT_EQ(kept["nodes"].size(), 4u);
  EXPECT_EQ(kept["nodes"][3]["kind"], "addrows");
  EXPECT_EQ(kept["current"], 3);

  const json undone = r.replies[4]["ok"];
  EXPECT_EQ(undone["headers"], json({"a", "b", "c"}));
  EXPECT_EQ(undone["view_rows"], 4);

  // Without the extra values only the rows come back, in one step.
  EXPECT_EQ(r.replies[5], json({{"ok", 4}}));
  const json plain = r.replies[6]["ok"];
  EXPECT_EQ(plain["headers"], json({"a", "b", "c"}));
  EXPECT_EQ(plain["view_rows"], 6);
  EXPECT_EQ(plain["nodes"][4]["parent"], 0);

  EXPECT_EQ(r.replies[7], json({{"ok", 5}}));
  EXPECT_EQ(r.replies[8], json({{"ok", 6}}));
  EXPECT_EQ(r.replies[9]["ok"]["view_rows"], 8);
  // Cut and padded to the three columns, each on its own row after the kept ones.
  EXPECT_EQ(cells(r.replies[10]), (Cells{{"x", "y", "z"}, {"p", "q", ""}, {"p", "q", "r"}, {"p", "", ""}}));
}

TEST_F(RejectScripts, ASecondRecoveryAfterAPasteKeepsItsValuesOnItsOwnRows) {
  auto csv = write("mixed.csv", MIXED);
  auto r = run(csv, {cmd("recover_lines", {{"lines", {3}}, {"keepExtra", true}}), WAIT,
                     cmd("fetch_rows", {{"start", 0}, {"count", 10}}),
                     cmd("paste_at", {{"start", 99}, {"col", 0}, {"block", {{"n1", "n2", "n3"}}}}), WAIT,
                     cmd("recover_lines", {{"lines", {6}}, {"keepExtra", true}}), WAIT,
                     cmd("fetch_rows", {{"start", 0}, {"count", 10}})});
  ASSERT_EQ(r.replies.size(), 8u);
  EXPECT_EQ(r.replies[0], json({{"ok", 2}}));
  EXPECT_EQ(r.replies[1]["ok"]["headers"], json({"a", "b", "c", "column 4"}));
  EXPECT_EQ(cells(r.replies[2]), (Cells{{"1", "2", "3", ""},
                                        {"4", "5", "6", ""},
                                        {"7", "8", "9", ""},
                                        {"m", "\"n", "o", ""},
                                        {"x", "y", "z", "w"}}));
  EXPECT_EQ(r.replies[3], json({{"ok", 3}}));
  const json s = r.replies[6]["ok"];
  EXPECT_EQ(s["headers"], json({"a", "b", "c", "column 4", "column 4 (2)", "column 5"}));
  EXPECT_EQ(s["view_rows"], 7);
  // The pasted row holds none of the second recovery's values: they sit on the row it added.
  const Cells rows = cells(r.replies[7]);
  ASSERT_EQ(rows.size(), 7u) << r.replies[7];
  EXPECT_EQ(rows[4], (std::vector<std::string>{"x", "y", "z", "w", "", ""}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"n1", "n2", "n3", "", "", ""}));
  EXPECT_EQ(rows[6], (std::vector<std::string>{"e1", "e2", "e,3", "", "e4", "e5"}));
}

// Lines of four fields against three columns, the fourth a long value.
std::string wide_lines(int good, int bad) {
  std::string text = "a,b,c\n";
  for (int i = 0; i < good; ++i) text += std::to_string(i) + ",b,c\n";
  for (int i = 0; i < bad; ++i) text += std::to_string(i) + ",y,z,surplus value number " + std::to_string(i) + "\n";
  return text;
}

TEST_F(RejectScripts, ThousandsOfLinesComeBackWithoutTheirExtraValuesAndAreRefusedWithThem) {
  auto csv = write("wide.csv", wide_lines(10, 5000));
  json lines = json::array();
  for (int i = 0; i < 5000; ++i) lines.push_back(12 + i);
  auto r = run(csv, {cmd("recover_lines", {{"lines", lines}, {"keepExtra", true}}), cmd("status"),
                     cmd("recover_lines", {{"lines", lines}, {"keepExtra", false}}), WAIT});
  ASSERT_EQ(r.replies.size(), 4u);
  EXPECT_EQ(r.replies[0], json({{"err", TOO_MANY_EXTRA}}));
  // Nothing was recorded by the refusal.
  EXPECT_EQ(r.replies[1]["ok"]["nodes"].size(), 1u);
  EXPECT_EQ(r.replies[2], json({{"ok", 1}}));
  const json s = r.replies[3]["ok"];
  EXPECT_EQ(s["view_state"], "ready");
  EXPECT_EQ(s["view_rows"], 5010);
  EXPECT_EQ(s["headers"], json({"a", "b", "c"}));
}

TEST_F(RejectScripts, MoreRejectedLinesThanAreKeptGiveTheTrueTotalAndANote) {
  auto csv = write("many.csv", wide_lines(1, 100'020));
  auto r = run(
      csv, {cmd("rejects", {{"offset", 99'999}, {"limit", 500}}), cmd("rejects", {{"offset", 100'000}, {"limit", 500}}),
            cmd("repair_plan", {{"lines", {3, 100'002, 100'003}}})});
  ASSERT_EQ(r.replies.size(), 3u);
  const json last = r.replies[0]["ok"];
  EXPECT_EQ(last["total"], 100'020);
  ASSERT_EQ(last["rows"].size(), 1u) << last;
  EXPECT_EQ(last["rows"][0]["line"], 100'002);
  EXPECT_EQ(last["note"], "100020 lines could not be read; the first 100000 of them are shown here.");
  EXPECT_EQ(r.replies[1]["ok"]["rows"], json::array());
  EXPECT_EQ(r.replies[1]["ok"]["total"], 100'020);
  // Only the kept lines can be found.
  EXPECT_EQ(r.replies[2]["ok"]["long"], 2);
}

}  // namespace
}  // namespace zarnu::commands
