// Tabs, new files and workbooks as the interface reaches them, through the command runner with picked files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.hpp"
#include "workbook.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::CliRunner;
using testing::cmd;
namespace fs = std::filesystem;

constexpr const char* not_picked = "Open the original file with the file picker first.";
constexpr const char* not_saved_as = "Choose where to save this file using Save As.";

// Gives the error text, or the whole reply wrapped in "(ok ...)" when there is none. An unexpected
// success thus fails the comparison and shows what came back.
std::string err_of(const json& reply) {
  return reply.is_object() && reply.contains("err") ? reply["err"].get<std::string>() : "(ok " + reply.dump() + ")";
}

// Reads the bytes unchanged, so line endings are compared as written. A missing file gives an
// empty string, the same as an empty one.
std::string text_of(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

struct Runner : ::testing::Test {
  CliRunner cli;
  // Built from cli, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path files = cli.root() / "files";
  void SetUp() override {
    fs::create_directories(files);
    test::write_workbook(files / "sales.xlsx", {"Q1", "Q2"});
    std::ofstream(files / "plain.csv") << "a\n1\n";
  }
  std::string p(const char* name) const { return (files / name).string(); }
  static std::string pick() { return cmd("pick_open", {{"options", json::object()}}); }
  static std::string pick_save() { return cmd("pick_save", {{"options", json::object()}}); }
};

// Reading a workbook's sheets and opening one both need the file to be picked first. The second
// pick, of plain.csv, does not withdraw the first: sales.xlsx still opens in the last command.
TEST_F(Runner, WorkbookCommandsAskForTheGrantFirst) {
  auto run = cli.run(
      {cmd("workbook_sheets", {{"path", p("sales.xlsx")}}),
       cmd("open_sheet", {{"path", p("sales.xlsx")}, {"sheet", "Q1"}}),
       cmd("open_sheet", {{"path", p("missing.xlsx")}, {"sheet", "Q1"}}), pick(),
       cmd("workbook_sheets", {{"path", p("sales.xlsx")}}), pick(), cmd("workbook_sheets", {{"path", p("plain.csv")}}),
       cmd("open_sheet", {{"path", p("sales.xlsx")}, {"sheet", "Q2"}})},
      json::array({p("sales.xlsx"), p("plain.csv")}));
  ASSERT_EQ(run.replies.size(), 8u) << run.errors;
  EXPECT_EQ(err_of(run.replies[0]), not_picked);
  EXPECT_EQ(err_of(run.replies[1]), not_picked);
  // A path that does not exist reports that, even though it was never picked either.
  EXPECT_EQ(err_of(run.replies[2]), "No such file or directory");
  EXPECT_EQ(run.replies[4]["ok"], json::array({"Q1", "Q2"}));
  // A picked file that is not a workbook answers with an empty list, not an error.
  EXPECT_EQ(run.replies[6]["ok"], json::array());
  EXPECT_EQ(run.replies[7]["ok"], 2);
}

// The same path is refused before the save dialog returns it and written afterwards. The two calls
// use different headers, so the contents show which one wrote the file.
TEST_F(Runner, NewFileWritesOnlyWhereTheUserChoseToSave) {
  const fs::path chosen = files / "people.csv";
  auto run = cli.run({cmd("new_file", {{"path", chosen.string()}, {"headers", {"Name", "Email"}}}), pick_save(),
                      cmd("new_file", {{"path", chosen.string()}, {"headers", {"Name", "Email, work"}}}),
                      cmd("new_file", {{"path", p("out/none.csv")}})},
                     json::array({chosen.string()}));
  ASSERT_EQ(run.replies.size(), 4u) << run.errors;
  EXPECT_EQ(err_of(run.replies[0]), not_saved_as);
  EXPECT_EQ(run.replies[1]["ok"], chosen.string());
  EXPECT_EQ(run.replies[2]["ok"], chosen.string());
  // The header holding a comma is quoted, and one blank row follows: two columns give two empty
  // cells, written as a single comma.
  EXPECT_EQ(text_of(chosen), "Name,\"Email, work\"\n,\n");
  EXPECT_EQ(err_of(run.replies[3]), "No such file or directory");
  // The failed call must not leave behind the folder it was asked to write into.
  EXPECT_FALSE(fs::exists(files / "out"));
}

// No file is opened, so index 0 is the one valid tab. Commands alternate between a valid index and
// 1, which is just past the end; hence even replies succeed and odd ones fail. Moving from 0 to 1
// is refused too, so the destination must also be an existing tab.
TEST_F(Runner, TabCommandsAnswerOnTheOneEmptyTab) {
  auto run = cli.run({cmd("switch_tab", {{"index", 0}}), cmd("switch_tab", {{"index", 1}}),
                      cmd("move_tab", {{"from", 0}, {"to", 0}}), cmd("move_tab", {{"from", 0}, {"to", 1}}),
                      cmd("close_tab", {{"index", 0}}), cmd("close_tab", {{"index", 1}})});
  ASSERT_EQ(run.replies.size(), 6u) << run.errors;
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(run.replies[i], json({{"ok", nullptr}})) << i;
  for (std::size_t i : {1u, 3u, 5u}) EXPECT_EQ(err_of(run.replies[i]), "That tab is no longer open.") << i;
}

}  // namespace
}  // namespace zarnu::commands
