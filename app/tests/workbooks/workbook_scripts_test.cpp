// Workbooks of every format opened through the command runner as the window opens them: picked, their sheets
// listed, one sheet staged into a tab, and the tab seen through status once loaded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_fixture.hpp"
#include "formats.hpp"
#include "xlsx/limits.hpp"

namespace zarnu::xlsx {
namespace {

using nlohmann::json;
using test::Value;
using testing::cmd;
using testing::WAIT;

// The path itself goes in the array handed to cli.run beside the script; the options stay empty.
std::string pick() {
  return cmd("pick_open", {{"options", json::object()}});
}

// Sales is the second sheet, so opening it shows that the sheet is chosen by name and not by
// position. Its first row becomes the headers and the other three the data, hence the total_rows
// of 3 expected below.
std::vector<test::Sheet> two_sheets() {
  return {{"Cover", {{Value::str("about")}}},
          {"Sales",
           {{Value::str("region"), Value::str("amount"), Value::str("day")},
            {Value::str("north"), Value::num(12), Value::date(45292)},
            {Value::str("south"), Value::num(7.5), Value::date(45293)},
            {Value::str("east"), Value::num(3), Value::date(45294)}}}};
}

TEST(WorkbookScripts, EachFormatListsItsSheetsAndOpensOneAsATab) {
  // Lambdas without captures convert to a plain function pointer, which lets the four writers
  // share one table and one loop.
  const struct {
    const char* file;
    void (*write)(const std::filesystem::path&, const std::vector<test::Sheet>&);
  } formats[] = {
      {"book.xlsx", [](const auto& p, const auto& s) { test::write_xlsx(p, s); }},
      {"book.xlsb", [](const auto& p, const auto& s) { test::write_xlsb(p, s); }},
      {"book.ods", [](const auto& p, const auto& s) { test::write_ods(p, s); }},
      {"book.xls", [](const auto& p, const auto& s) { test::write_xls(p, s); }},
  };
  for (const auto& format : formats) {
    // The assertions are the same for the four formats, so a failure needs the file name to tell
    // which one broke.
    SCOPED_TRACE(format.file);
    testing::CliRunner cli;
    std::filesystem::create_directories(cli.root() / "files");
    const auto path = cli.root() / "files" / format.file;
    format.write(path, two_sheets());
    auto run = cli.run({pick(), cmd("workbook_sheets", {{"path", path.string()}}),
                        cmd("open_sheet", {{"path", path.string()}, {"sheet", "Sales"}}), WAIT},
                       json::array({path.string()}));
    // Replies come in script order: the pick, the sheet names, the opened sheet, the status after
    // WAIT. The count is asserted first because the lines below index into them.
    ASSERT_EQ(run.replies.size(), 4u) << run.errors;
    EXPECT_EQ(run.replies[1], json({{"ok", {"Cover", "Sales"}}}));
    EXPECT_EQ(run.replies[2], json({{"ok", 3}}));
    const json s = run.replies[3].value("ok", json());
    EXPECT_EQ(s["headers"], json({"region", "amount", "day"}));
    EXPECT_EQ(s["total_rows"], 3);
    EXPECT_EQ(s["ingest"], "done");
    ASSERT_EQ(s["tabs"].size(), 1u);
    EXPECT_EQ(s["tabs"][0]["name"], std::string(format.file) + " (Sales)");
  }
}

TEST(WorkbookScripts, AnOversizedSheetIsRefusedAndAddsNoTab) {
  testing::CliRunner cli;
  test::Book book;
  // An xlsx sheet ends at row 1,048,576, so the second row lies one past the limit. The file holds
  // just two empty cells: the row number must cause the refusal, not the size of the data.
  book.sheets = {{"Big", "<row r=\"1\"><c r=\"A1\"/></row><row r=\"1048577\"><c r=\"A1048577\"/></row>"}};
  std::filesystem::create_directories(cli.root() / "files");
  const auto path = cli.root() / "files" / "big.xlsx";
  test::write_book(path, book);
  auto run = cli.run({pick(), cmd("open_sheet", {{"path", path.string()}, {"sheet", "Big"}}), WAIT},
                     json::array({path.string()}));
  ASSERT_EQ(run.replies.size(), 3u) << run.errors;
  EXPECT_EQ(run.replies[1], json({{"err", std::string(SHEET_TOO_LARGE)}}));
  const json s = run.replies[2]["ok"];
  // One tab remains after the refusal, and its null path and empty headers show that nothing of
  // the sheet reached it.
  ASSERT_EQ(s["tabs"].size(), 1u);
  EXPECT_EQ(s["tabs"][0]["path"], nullptr);
  EXPECT_EQ(s["headers"], json::array());
}

TEST(WorkbookScripts, WithEncryptedWorkingCopiesTheStagedSheetIsSealed) {
  testing::CliRunner cli;
  std::filesystem::create_directories(cli.root() / "files");
  const auto path = cli.root() / "files" / "book.xlsx";
  test::write_xlsx(path, two_sheets());
  // The setting is made in a run of its own, and the next run on the same runner has to find it
  // before it stages the sheet.
  auto set = cli.run({cmd("settings_set", {{"settings", {{"encrypt_working_copies", true}}}})});
  ASSERT_EQ(set.replies.size(), 1u) << set.errors;
  auto run = cli.run({pick(), cmd("open_sheet", {{"path", path.string()}, {"sheet", "Sales"}}), WAIT},
                     json::array({path.string()}));
  ASSERT_EQ(run.replies.size(), 3u) << run.errors;
  EXPECT_EQ(run.replies[2]["ok"]["total_rows"], 3);
  std::vector<std::filesystem::path> staged;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cli.work()))
    if (entry.path().filename().string().starts_with("zarnu-sheet-") && entry.path().extension() == ".parquet")
      staged.push_back(entry.path());
  ASSERT_EQ(staged.size(), 1u);
  std::ifstream in(staged.front(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes.ends_with("PARE")) << "an encrypted Parquet file ends in PARE";
  // The word is a cell of the Sales sheet, so finding it would mean that values were written in
  // the clear.
  EXPECT_EQ(bytes.find("north"), std::string::npos);
}

}  // namespace
}  // namespace zarnu::xlsx
