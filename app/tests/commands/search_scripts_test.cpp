// A column's values and the search across open tabs, through the command runner.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;
using testing::op;

// Writes CSV files under the runner's root, opens them through command lines and checks the JSON
// replies to column_values and search_files. The helpers only write input and build lines; nothing
// runs until a test hands its whole batch to cli.run. Each line, WAIT included, gets one reply, so
// a reply is found by its line's place in the batch. A line that needs a finished load or a
// settled view has to come after a WAIT.
class SearchScripts : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  // Rows 0 to 59 have Oslo at each multiple of 3 (20 rows), Rome otherwise, and amounts falling
  // from 60 to 1. Row 60 serves the fuzzy searches, and its amount of 1 keeps it out of the
  // filtered counts.
  std::filesystem::path people() {
    std::string text = "name,city,amount\n";
    for (int i = 0; i < 60; ++i)
      text += "p" + std::to_string(i) + "," + (i % 3 == 0 ? "Oslo" : "Rome") + "," + std::to_string(60 - i) + "\n";
    return file("people.csv", text + "abcxd,Osloo town,1\n");
  }
  std::vector<std::string> open(const std::filesystem::path& path, bool wait = true) {
    std::vector<std::string> lines = {cmd("pick_open", {{"options", json::object()}}),
                                      cmd("open_file", {{"path", path.string()}})};
    // Without this line the commands that follow can meet the file while it is still being read.
    if (wait) lines.push_back(WAIT);
    return lines;
  }
  testing::CliRunner cli;
};

TEST_F(SearchScripts, ColumnValuesIgnoreTheColumnsOwnPickAndClampTheLimit) {
  const auto csv = people();
  auto lines = open(csv);
  const std::size_t skip = lines.size();
  // Amount above 30 leaves rows 0 to 29, which are 10 Oslo and 20 Rome. The opening lines come
  // first in the batch, hence skip.
  for (const auto& l :
       {op({{"type", "filter"}, {"col", "city"}, {"kind", "one_of"}, {"value", "Oslo"}}),
        op({{"type", "filter"}, {"col", "amount"}, {"kind", "gt"}, {"value", "30"}}), WAIT,
        cmd("column_values", {{"col", "city"}}), cmd("column_values", {{"col", "name"}, {"limit", 0}}),
        cmd("column_values", {{"col", "name"}}), cmd("column_values", {{"col", "name"}, {"limit", 50000}}),
        cmd("column_values", {{"col", "nope"}})})
    lines.push_back(l);
  auto r = cli.run(lines, json::array({csv.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;
  const auto reply = [&](std::size_t i) { return r.replies[skip + i]; };
  // Every city the amount filter leaves, though the view shows Oslo alone.
  EXPECT_EQ(reply(3), json::parse(R"({"ok":{"values":[{"key":"Rome","count":20,"value":null},)"
                                  R"({"key":"Oslo","count":10,"value":null}],"truncated":false}})"));
  // Name is filtered by both: the ten Oslo rows of amount above 30.
  EXPECT_EQ(reply(4)["ok"]["values"].size(), 1u);
  // A limit of 0 is answered as 1, so nine of the ten names are left out.
  EXPECT_EQ(reply(4)["ok"]["truncated"], true);
  EXPECT_EQ(reply(5)["ok"]["values"].size(), 10u);
  EXPECT_EQ(reply(5)["ok"]["truncated"], false);
  EXPECT_EQ(reply(6)["ok"]["values"].size(), 10u);
  EXPECT_EQ(reply(7), json({{"err", "This file has no column called 'nope'"}}));
}

TEST_F(SearchScripts, SearchAcrossTabsExactFirstCappedAndSkipped) {
  const auto a = people();
  std::string many = "word\n";
  // 250 matching values, more than the 200 hits one file may return.
  for (int i = 0; i < 250; ++i) many += "zeta" + std::to_string(i) + "\n";
  const auto b = file("many.csv", many);
  const auto c = file("two.csv", "word\n" + std::string("zeta0\n").append("zeta1\n"));
  std::string big_text = "a,b\n";
  // The size makes the load outlast the searches, which are sent with no WAIT after this file is
  // opened.
  for (int i = 0; i < 1'500'000; ++i) big_text += std::to_string(i) + ",some text here\n";
  const auto big = file("big.csv", big_text);

  std::vector<std::string> lines;
  for (const auto& path : {a, b, c}) {
    auto more = open(path);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  // Two hundred of b's and c's two; the last tab is still loading.
  auto loading = open(big, false);
  lines.insert(lines.end(), loading.begin(), loading.end());
  const std::size_t first = lines.size();
  // The spaces around zeta must be dropped for it to match, since no cell contains them. WAIT
  // comes last so that the searches go ahead of it.
  for (const auto& l : {cmd("search_files", {{"needle", " zeta "}, {"fuzzy", false}, {"caseSensitive", false}}),
                        cmd("search_files", {{"needle", "Osloo"}, {"fuzzy", true}, {"caseSensitive", false}}),
                        cmd("search_files", {{"needle", "abcd"}, {"fuzzy", true}, {"caseSensitive", false}}),
                        cmd("search_files", {{"needle", "   "}, {"fuzzy", true}, {"caseSensitive", false}}), WAIT})
    lines.push_back(l);
  auto r = cli.run(lines, json::array({a.string(), b.string(), c.string(), big.string()}));
  ASSERT_EQ(r.replies.size(), lines.size()) << r.errors;

  const json zeta = r.replies[first]["ok"];
  // people.csv holds no zeta and is left out rather than listed with no hits, so the first entry
  // is tab 1.
  ASSERT_EQ(zeta["files"].size(), 2u) << zeta;
  EXPECT_EQ(zeta["skipped"], json::array({"big.csv"}));
  EXPECT_EQ(zeta["files"][0]["tab"], 1);
  EXPECT_EQ(zeta["files"][0]["file"], "many.csv");
  EXPECT_EQ(zeta["files"][0]["hits"].size(), 200u);
  EXPECT_EQ(zeta["files"][0]["capped"], true);
  EXPECT_EQ(zeta["files"][1]["tab"], 2);
  EXPECT_EQ(zeta["files"][1]["hits"].size(), 2u);
  EXPECT_EQ(zeta["files"][1]["capped"], false);
  EXPECT_EQ(zeta["files"][1]["hits"][0]["column"], "word");

  // Fuzzy: the cell holding the needle first, then the near ones.
  const json near = r.replies[first + 1]["ok"];
  ASSERT_EQ(near["files"].size(), 1u) << near;
  const json hits = near["files"][0]["hits"];
  // One cell holds Osloo and the 20 plain Oslo cells are near it; Rome is too far off.
  ASSERT_EQ(hits.size(), 21u) << hits;
  // Both col and pos count from 0: city is the second column, and the row comes after sixty
  // others.
  EXPECT_EQ(hits[0], json::parse(R"({"col":1,"column":"city","pos":60,"text":"Osloo town","exact":true})"));
  EXPECT_EQ(hits[1]["text"], "Oslo");
  EXPECT_EQ(hits[1]["exact"], false);

  // Four characters are looked for as typed: abcxd resembles abcd but does not hold it.
  EXPECT_EQ(r.replies[first + 2], json::parse(R"({"ok":{"files":[],"skipped":["big.csv"]}})"));
  // A blank needle lists no skipped file either, although big.csv is reported by the search just
  // before.
  EXPECT_EQ(r.replies[first + 3], json::parse(R"({"ok":{"files":[],"skipped":[]}})"));
}

}  // namespace
}  // namespace zarnu::commands
