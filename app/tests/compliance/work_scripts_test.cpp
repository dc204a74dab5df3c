// The record of work and the privacy report through the command runner, destinations granted through the save
// dialog, the files read back as bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

#include "cli_fixture.hpp"
#include "commands/workbook.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;
namespace fs = std::filesystem;

// The text is the same on each call, so tests can call it again to know what the file held. Names
// repeat every four rows, which gives each of them 10 of the 40: a filter on Ann keeps 10.
std::string people() {
  std::string csv = "id,email,phone,customer,town,note\n";
  const char* names[] = {"Ann", "Bob", "Cleo", "Dan"};
  for (int i = 0; i < 40; ++i)
    csv += std::to_string(i) + ",user" + std::to_string(i) + "@mail.example.org,+44 20 7946 " +
           std::to_string(1000 + i) + "," + names[i % 4] + ",Oslo,n" + std::to_string(i) + "\n";
  return csv;
}

// A file that cannot be opened reads as an empty text, so a missing export shows up as a mismatch
// in the comparison.
std::string read_all(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// Every time text as the same placeholder, so that alignment still shows.
std::string times_masked(std::string text) {
  // 0 a digit, A an upper-case letter, a a lower-case one, anything else itself.
  const std::string_view shape = "00 Aaa 0000 at 00:00";
  // There is no bounds check in here: the caller must leave room for the whole shape after the
  // given position.
  auto fits = [&](std::size_t at) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      // The character tests take only values of an unsigned char or EOF, and a byte of a UTF-8
      // letter would be negative where char is signed.
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      const bool ok = shape[i] == '0' ? std::isdigit(c) : shape[i] == 'A' ? std::isupper(c)
                      : shape[i] == 'a' ? std::islower(c) : c == static_cast<unsigned char>(shape[i]);
      if (!ok) return false;
    }
    return true;
  };
  // The placeholder has 20 characters like the shape, so a replacement moves nothing after it and
  // columns keep their places. It holds no digits, so it cannot match again.
  for (std::size_t at = 0; at + shape.size() <= text.size(); ++at)
    if (fits(at)) text.replace(at, shape.size(), "DD Mon YYYY at HH:MM");
  return text;
}

// A file of a few kilobytes as the record gives its size.
std::string kilobytes(const fs::path& file) {
  char text[32];
  // A kilobyte is 1000 bytes here, with one decimal: 2500 bytes give "2.5 KB".
  std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(fs::file_size(file)) / 1000.0);
  return text;
}

std::string computer() {
  // The array starts zeroed and the call is told of one byte less, so the name ends in a null even
  // if it was cut short.
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A test queues its commands and dialog answers first, then run() plays them all in one go. Lines
// and replies share their indexes, and each pick command needs its own answer, queued in the same
// order. The helpers add both together to keep them in step.
struct WorkScripts : ::testing::Test {
  testing::CliRunner cli;
  // This is built from the runner's root, so it must stay declared after the runner.
  fs::path files = cli.root() / "files";
  std::vector<std::string> lines;
  json answers = json::array();

  void SetUp() override {
    fs::create_directories(files);
    // The zone and the person are fixed because the record prints both. A null option stands for a
    // variable that is not set, which differs from one set to an empty text.
    cli.environment = {{"TZ", "Europe/Oslo"}, {"USER", "pat"}, {"USERNAME", std::nullopt}};
  }
  fs::path put(const std::string& name, const std::string& text) {
    std::ofstream(files / name, std::ios::binary) << text;
    return files / name;
  }
  // Adds one answer and three lines, so indexes of later commands move on by three.
  void open(const fs::path& file) {
    answers.push_back(file.string());
    lines.insert(lines.end(), {cmd("pick_open", {{"options", json::object()}}),
                               cmd("open_file", {{"path", file.string()}}), WAIT});
  }
  // The line of the command writing to dest, after the save dialog granted it.
  std::size_t save(const std::string& command, const fs::path& dest) {
    // The grant has to come before the export: the same command without it is refused, as the last
    // test here shows.
    answers.push_back(dest.string());
    lines.push_back(cmd("pick_save", {{"options", json::object()}}));
    lines.push_back(cmd(command, {{"dest", dest.string()}}));
    // The index stays right however many commands follow, since lines are only added at the end.
    return lines.size() - 1;
  }
  std::vector<json> run() {
    auto result = cli.run(lines, answers);
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    // If the runner stopped early, the missing replies become null, so a test can still index by
    // line. The check above does not stop the test, because a fatal assertion cannot be used in a
    // function that returns a value.
    result.replies.resize(lines.size());
    return result.replies;
  }
};

// The whole path from file to record: a rename, a name given to that step, two masks and a filter.
// Rows read stays 40 although the filter keeps fewer, and the masks are listed by column name, so
// email precedes phone although it was masked second.
TEST_F(WorkScripts, TheRecordListsTheStepsToTheCurrentOneAndTheMasksInForce) {
  const fs::path file = put("people.csv", people());
  open(file);
  lines.insert(lines.end(), {op({{"type", "rename_column"}, {"col", "town"}, {"to", "City"}}),
                             cmd("rename_node", {{"id", 1}, {"name", "tidy"}}),
                             op({{"type", "mask"}, {"col", "phone"}, {"mode", "hash"}}),
                             op({{"type", "mask"}, {"col", "email"}, {"mode", "initials"}}),
                             op({{"type", "filter"}, {"col", "customer"}, {"kind", "equals"}, {"value", "Ann"}})});
  const std::size_t at = save("export_audit", files / "record.txt");
  const auto replies = run();
  // Checked before any reply is read by key: these replies are const, and reading an absent key of
  // a const json object is undefined. The message names the first command that failed.
  for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_TRUE(replies[i].contains("ok")) << i << ": " << replies[i];
  EXPECT_EQ(replies[at]["ok"], nullptr);
  const std::string text = read_all(files / "record.txt");
  // The description "Masked phone, scrambled beyond recovery" is exactly 39 characters, the full
  // width of its column, so the time follows it without a space.
  EXPECT_EQ(times_masked(text),
            "Record of work on people.csv\n"
            "Written        DD Mon YYYY at HH:MM  (Europe/Oslo)\n"
            "               DD Mon YYYY at HH:MM  (UTC)\n"
            "\n"
            "Source file    " + file.string() + "\n"
            "Size           " + kilobytes(file) + "\n"
            "Rows read      40\n"
            "Computer       " + computer() + "\n"
            "Signed in as   pat\n"
            "Time zone      Europe/Oslo\n"
            "Zarnu version  2.0.1\n"
            "\n"
            "What was done\n"
            "\n"
            "                                            Europe/Oslo               UTC\n"
            "  1. Opened the file                        DD Mon YYYY at HH:MM      DD Mon YYYY at HH:MM\n"
            "  2. Renamed town to City (tidy)            DD Mon YYYY at HH:MM      DD Mon YYYY at HH:MM\n"
            "  3. Masked phone, scrambled beyond recoveryDD Mon YYYY at HH:MM      DD Mon YYYY at HH:MM\n"
            "  4. Masked email, keeping initials         DD Mon YYYY at HH:MM      DD Mon YYYY at HH:MM\n"
            "  5. Kept rows where customer is \"Ann\"      DD Mon YYYY at HH:MM      DD Mon YYYY at HH:MM\n"
            "\n"
            "Personal data hidden\n"
            "      email   Keep initials (J*** D***)\n"
            "      phone   Replace with a consistent token (7F3A91C2)\n"
            "\n"
            "All of this was done on this computer. Zarnu does not send your data anywhere.\n")
      << text;
}

TEST_F(WorkScripts, TheSignedInPersonFallsBackToUsernameAndThenToNotKnown) {
  const fs::path file = put("small.csv", "a,b\n1,2\n");
  struct Case {
    std::optional<std::string> user, username;
    std::string shown;
  };
  // USERNAME counts only when USER is not set. An empty USER is still an answer, so the last case
  // shows an empty name and not "sam".
  for (const Case& c : {Case{std::nullopt, "sam", "sam"}, Case{std::nullopt, std::nullopt, "not known"},
                        Case{"", "sam", ""}}) {
    // The three cases share one fixture, so the commands and answers of the case before must go,
    // or they would be played again. Each run then writes over the same record.
    lines.clear();
    answers = json::array();
    cli.environment["USER"] = c.user;
    cli.environment["USERNAME"] = c.username;
    open(file);
    const std::size_t at = save("export_audit", files / "record.txt");
    const auto replies = run();
    ASSERT_EQ(replies[at]["ok"], nullptr) << replies[at];
    const std::string text = read_all(files / "record.txt");
    // The line breaks on both sides make the match cover the whole line. Without the closing one,
    // the empty name would match any name.
    EXPECT_NE(text.find("\nSigned in as   " + c.shown + "\n"), std::string::npos) << c.shown << "\n" << text;
  }
}

// Both exports come from one run, so the record and the report describe the same open sheet.
TEST_F(WorkScripts, AWorkbookSheetIsNamedByItsWorkbookNeverByItsStagedCopy) {
  const fs::path book = files / "sales.xlsx";
  test::write_workbook(book, {"Q1", "Q2"});
  answers.push_back(book.string());
  // A sheet is opened by its own command, which takes the workbook's path and the sheet's name, so
  // the open() helper does not fit here.
  lines.insert(lines.end(), {cmd("pick_open", {{"options", json::object()}}),
                             cmd("open_sheet", {{"path", book.string()}, {"sheet", "Q2"}}), WAIT});
  const std::size_t record = save("export_audit", files / "record.txt");
  const std::size_t report = save("export_privacy_report", files / "report.txt");
  const auto replies = run();
  ASSERT_EQ(replies[record]["ok"], nullptr) << replies[record];
  ASSERT_EQ(replies[report]["ok"], nullptr) << replies[report];
  const std::string text = read_all(files / "record.txt");
  EXPECT_TRUE(text.starts_with("Record of work on sales.xlsx (Q2)\n")) << text;
  EXPECT_NE(text.find("\nSource file    " + book.string() + "\n"), std::string::npos) << text;
  // The size, like the path above, must be that of the workbook the user picked.
  EXPECT_NE(text.find("\nSize           " + kilobytes(book) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRows read      2\n"), std::string::npos) << text;
  // The runner's working folder must not show anywhere in the record, not just in the source line.
  EXPECT_EQ(text.find(cli.work().string()), std::string::npos) << text;
  EXPECT_NE(read_all(files / "report.txt").find("\nFile: sales.xlsx (Q2)\n"), std::string::npos);
}

// The mask shows up as "hidden using initials", while columns recognised but not masked are listed
// as not hidden. The filter must change neither the row count nor the findings.
TEST_F(WorkScripts, TheReportNamesColumnsAndWhetherEachIsHiddenNeverAValue) {
  const fs::path file = put("people.csv", people());
  open(file);
  lines.insert(lines.end(), {op({{"type", "mask"}, {"col", "email"}, {"mode", "initials"}}),
                             op({{"type", "filter"}, {"col", "customer"}, {"kind", "equals"}, {"value", "Ann"}})});
  const std::size_t at = save("export_privacy_report", files / "report.txt");
  const auto replies = run();
  for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_TRUE(replies[i].contains("ok")) << i << ": " << replies[i];
  const std::string text = read_all(files / "report.txt");
  // The whole file's rows, not the filtered view's 10; the customer column is found by the pass over the rows.
  EXPECT_EQ(times_masked(text),
            "Privacy scan\n"
            "\n"
            "File: people.csv\n"
            "Rows: 40\n"
            "Scanned: DD Mon YYYY at HH:MM\n"
            "Zarnu version: 2.0.1\n"
            "Columns: 6\n"
            "\n"
            "3 of 6 columns look like personal data:\n"
            "\n"
            "  email is Email address and is hidden using initials\n"
            "  phone is Phone number and is not hidden\n"
            "  customer is Potential personal data and is not hidden\n"
            "\n"
            "This report lists column names only. No values from the file are in it.\n"
            "It says what Zarnu recognised, which is not a guarantee that nothing else is personal.\n")
      << text;
  EXPECT_EQ(replies[at]["ok"], nullptr);
  std::istringstream rows(people());
  std::string row;
  // The header is dropped because column names are meant to be in the report.
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::istringstream cells(row);
    std::string cell;
    // Row numbers are skipped since they would match by chance: "4" is found in "Rows: 40". The
    // other cells are searched for as they stand in the file, before masking. No cell holds a
    // comma, so splitting on commas is enough.
    std::getline(cells, cell, ',');  // the row number
    while (std::getline(cells, cell, ',')) EXPECT_EQ(text.find(cell), std::string::npos) << cell;
  }
}

TEST_F(WorkScripts, TheReportSaysSoWhenNothingIsRecognisedAndNamesASourcelessTabByItsOwnName) {
  const fs::path left = put("left.csv", "id,amount\n1,5\n2,7\n");
  const fs::path right = put("right.csv", "id,size\n1,3\n2,4\n");
  open(left);
  open(right);
  // The tabs are numbered in the order they were opened, so left is 0 and right is 1. Ids 1 and 2
  // are in both files, which gives 2 rows, and the shared key is kept once: id, amount and size
  // make the 3 columns below.
  lines.push_back(cmd("join_apply", {{"other", 1}, {"leftKey", "id"}, {"rightKey", "id"}, {"kind", "inner"}, {"left", 0}}));
  lines.push_back(WAIT);
  lines.push_back(cmd("status"));
  const std::size_t at = save("export_privacy_report", files / "report.txt");
  const auto replies = run();
  for (std::size_t i = 0; i < replies.size(); ++i) ASSERT_TRUE(replies[i].contains("ok")) << i << ": " << replies[i];
  // Two lines before the export stands the status command, with the save dialog between them. Its
  // reply gives the joined tab's name, so the test does not depend on how that name is made.
  const std::string name = replies[at - 2]["ok"]["file"];
  EXPECT_EQ(times_masked(read_all(files / "report.txt")),
            "Privacy scan\n\nFile: " + name +
                "\nRows: 2\nScanned: DD Mon YYYY at HH:MM\nZarnu version: 2.0.1\nColumns: 3\n\n"
                "No personal data was recognised in this file.\n\n"
                "This report lists column names only. No values from the file are in it.\n"
                "It says what Zarnu recognised, which is not a guarantee that nothing else is personal.\n");
}

TEST_F(WorkScripts, AnOpenSourceOrAFailedWriteLeavesTheDestinationAsItWas) {
  const fs::path file = put("people.csv", people());
  // A folder with a file in it cannot be replaced by an export, so writing to it must fail.
  fs::create_directories(files / "taken");
  put("taken/keep.txt", "kept");
  open(file);
  // The order matters below: 0 and 2 are the two exports aimed at the open source, 1 and 3 those
  // aimed at the folder, 4 and 5 those without a grant.
  std::vector<std::size_t> refused;
  for (const char* command : {"export_audit", "export_privacy_report"}) {
    refused.push_back(save(command, file));
    refused.push_back(save(command, files / "taken"));
  }
  // Without the save dialog's grant nothing is written either.
  for (const char* command : {"export_audit", "export_privacy_report"}) {
    // Queued directly and not through save(), which would add the dialog and with it the grant.
    lines.push_back(cmd(command, {{"dest", (files / "elsewhere.txt").string()}}));
    refused.push_back(lines.size() - 1);
  }
  const auto replies = run();
  for (std::size_t i : refused) EXPECT_TRUE(replies[i].contains("err")) << i << ": " << replies[i];
  EXPECT_EQ(replies[refused[0]]["err"],
            "people.csv is open in Zarnu. Exporting over it would replace the original with this view, masking and "
            "all. Save it under another name.");
  EXPECT_EQ(replies[refused[2]]["err"], replies[refused[0]]["err"]);
  // The file is compared with freshly built text, so a change of even one byte would show.
  EXPECT_EQ(read_all(file), people());
  EXPECT_EQ(read_all(files / "taken" / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(files / "elsewhere.txt"));
}

}  // namespace
}  // namespace zarnu::commands
