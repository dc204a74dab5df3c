// Saving the view over the file it was opened from, through the command runner: the confirmation and the kept
// original, the files and views refused, a source changed behind the tab's back, and a kill during the write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "scripts.hpp"

namespace zarnu::exports::scripts {
namespace {

namespace fs = std::filesystem;
using testing::cmd;
using testing::op;
using testing::WAIT;

// The request names no destination: the command writes to the file that the current view was
// opened from.
const std::string SAVE = cmd("save_in_place");

class SaveInPlaceScripts : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    write_all(path, text);
    return path;
  }
  // Returns the whole result and not just the replies, because the message boxes are read from the
  // error output.
  testing::CliResult run(const Script& script) {
    auto result = cli.run(script.lines, script.answers);
    EXPECT_EQ(result.replies.size(), script.lines.size()) << result.errors;
    result.replies.resize(script.lines.size());
    return result;
  }
  testing::CliRunner cli;
};

// The message boxes the runner was asked to show, in order.
std::vector<json> messages(const testing::CliResult& result) {
  std::vector<json> out;
  std::istringstream lines(result.errors);
  for (std::string line; std::getline(lines, line);) {
    auto asked = json::parse(line, nullptr, false);
    if (asked.is_object() && asked.value("kind", "") == "message") out.push_back(asked);
  }
  return out;
}

// Written by hand: CRLF line ends, a quoted quote, and cells and a header a spreadsheet would take for formulas.
const std::string ORIGINAL =
    "=total,phone,note\r\n"
    "1,+44 20 7946 0000,=x\r\n"
    "2,-abc,\"say \"\"hi\"\"\"\r\n"
    "3,@handle,plain\r\n";

TEST_F(SaveInPlaceScripts, TheFirstSaveKeepsTheOriginalAndWritesTheViewExactly) {
  const fs::path data = file("data.csv", ORIGINAL);
  const fs::path kept = cli.root() / "files" / "data (original).csv";
  Script s;
  s.open(data);
  s.add(op({{"type", "sort"}, {"col", "=total"}, {"desc", true}}));
  s.add(WAIT);
  // Queued after the file has been opened, so that it stands behind any answers the opening needs
  // and is the one used for the message box.
  s.answers.push_back("Save");
  const std::size_t first = s.add(SAVE);
  // Changes the view again, so the second save has something new to write and shows that saving
  // works against the file the first save left.
  s.add(op({{"type", "filter"}, {"col", "=total"}, {"kind", "not_equals"}, {"value", "2"}}));
  s.add(WAIT);
  const std::size_t second = s.add(SAVE);
  auto result = run(s);
  const auto& r = result.replies;

  EXPECT_EQ(r[first], json({{"ok", {{"file", data.string()}, {"backup", kept.string()}}}}));
  // A null backup tells the caller that no copy was made this time, so the first copy still holds
  // the original bytes.
  EXPECT_EQ(r[second], json({{"ok", {{"file", data.string()}, {"backup", nullptr}}}}));
  // Asked once, naming the copy; the second save of the same file asks nothing.
  const auto asked = messages(result);
  ASSERT_EQ(asked.size(), 1u) << result.errors;
  EXPECT_EQ(asked[0]["title"], "Save over the original?");
  EXPECT_EQ(asked[0]["message"],
            "Save your changes into data.csv? A copy of the original is kept as data (original).csv in the same folder.");
  EXPECT_EQ(read_all(kept), ORIGINAL);
  // Values and headers come back byte for byte; quoting and line ends are the engine's.
  EXPECT_EQ(read_all(data), "=total,phone,note\n3,@handle,plain\n1,+44 20 7946 0000,=x\n");
  EXPECT_EQ(text_file(data, ','), (Table{{"=total", "phone", "note"}, {"3", "@handle", "plain"},
                                         {"1", "+44 20 7946 0000", "=x"}}));
  EXPECT_FALSE(fs::exists(cli.root() / "files" / ".data.zarnu-saving.csv"));
}

TEST_F(SaveInPlaceScripts, CancelAnswersNullAndChangesNothing) {
  const fs::path data = file("data.csv", ORIGINAL);
  Script s;
  s.open(data);
  s.add(op({{"type", "drop_column"}, {"col", "note"}}));
  s.add(WAIT);
  s.answers.push_back("Cancel");
  const std::size_t cancelled = s.add(SAVE);
  auto result = run(s);
  // Declining is a normal outcome with a null result, not an error.
  EXPECT_EQ(result.replies[cancelled], json({{"ok", nullptr}}));
  EXPECT_EQ(read_all(data), ORIGINAL);
  // No copy of the original appears either, so the copy is not made before the user has agreed.
  EXPECT_EQ(names_in(cli.root() / "files"), std::vector<std::string>{"data.csv"});
}

TEST_F(SaveInPlaceScripts, FilesAndViewsThatCannotBeWrittenBackAreRefusedBeforeAnythingIsAsked) {
  fs::create_directories(cli.data());
  std::ofstream(cli.data() / "redaction-policy.json") << R"({"kinds": ["SSN"], "mode": "last4"})";
  const fs::path people = file("people.csv", "id,name\n1,Ann\n2,Bob\n");
  const fs::path staff = file("staff.csv", "item,ref\nn1,123-45-6001\nn2,123-45-6002\nn3,123-45-6003\n");
  const fs::path out = cli.root() / "out";
  fs::create_directories(out);
  // In semi.csv a line such as 1;2;3,4 splits into three values at semicolons but two at the
  // comma. The people case drops the masked column before saving and is still refused, so removing
  // it from the view does not clear the mask. The staff case tries to lift a mask that the policy
  // demands.
  const struct {
    fs::path path;
    std::vector<std::string> before;  // steps before the save
    std::string refusal;
    const char* sheet = nullptr;  // opened as this sheet of a workbook
  } cases[] = {
      {file("notes.txt", "a,b\n1,2\n"), {}, "notes.txt cannot be saved over in place. Use Save as to write a new file."},
      {out / "view.json", {}, "view.json cannot be saved over in place. Use Save as to write a new file."},
      {out / "view.parquet", {}, "view.parquet cannot be saved over in place. Use Save as to write a new file."},
      {out / "view.xlsx", {}, "view.xlsx cannot be saved over in place. Use Save as to write a new file.", "Data"},
      {file("semi.csv", "a;b;c,d\n1;2;3,4\n"), {},
       "semi.csv separates values with something other than commas, so saving over it would change its layout. Use "
       "Save as to write a new file."},
      {file("commas.tsv", "a,b,c\td\n1,2,3\t4\n"), {},
       "commas.tsv separates values with something other than commas, so saving over it would change its layout. "
       "Use Save as to write a new file."},
      {people,
       {op({{"type", "mask"}, {"col", "name"}, {"mode", "hash"}}), op({{"type", "drop_column"}, {"col", "name"}})},
       "Masked columns would be saved into the original for good. Use Save as to write the masked copy to a new "
       "file."},
      {staff, {op({{"type", "unmask"}, {"col", "ref"}})},
       "Masked columns would be saved into the original for good. Use Save as to write the masked copy to a new "
       "file."},
  };
  Script s;
  // The JSON, Parquet and workbook sources are written by the view's export first.
  s.open(file("seed.csv", "a,b\n1,2\n"));
  // These three sources do not exist when the table of cases is built. They are written here,
  // early in the same script, and waited for so that they are complete when their cases open them.
  for (const char* name : {"view.json", "view.parquet", "view.xlsx"}) {
    s.save(out / name, cmd("export_view", {{"dest", (out / name).string()}}));
    s.add(WAIT);
  }
  std::vector<std::size_t> at;
  for (const auto& c : cases) {
    if (c.sheet) {
      // A workbook is opened by hand in two steps: the dialog is answered with the path, then
      // open_sheet names the sheet to load.
      s.answers.push_back(c.path.string());
      s.add(cmd("pick_open", {{"options", json::object()}}));
      s.add(cmd("open_sheet", {{"path", c.path.string()}, {"sheet", c.sheet}}));
      s.add(WAIT);
    } else {
      s.open(c.path);
    }
    for (const auto& step : c.before) {
      s.add(step);
      // The steps change the view one after another, so each must settle before the next step or
      // the save looks at it.
      s.add(WAIT);
    }
    at.push_back(s.add(SAVE));
  }
  auto result = run(s);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path.filename().string());
    EXPECT_EQ(err_of(result.replies[at[i]]), cases[i].refusal);
  }
  // No answer was queued for a save prompt, and none may appear: a view that cannot be saved must
  // be refused before the user is asked.
  EXPECT_TRUE(messages(result).empty()) << result.errors;
  EXPECT_EQ(read_all(people), "id,name\n1,Ann\n2,Bob\n");
  for (const auto& name : names_in(cli.root() / "files")) EXPECT_EQ(name.find("(original)"), std::string::npos);
}

TEST_F(SaveInPlaceScripts, AKillWhileWritingLeavesTheSourceAndTheNextStartRemovesTheHiddenFile) {
  // At 2000 characters in each of 30000 rows the file is about 60 MB, which gives the poll time to
  // catch the hidden file while it exists.
  const std::string filler(2000, 'z');
  std::string csv = "n,text\n";
  for (int i = 0; i < 30000; ++i) csv += std::to_string(i) + "," + filler + "\n";
  const fs::path big = file("big.csv", csv);
  const fs::path hidden = cli.root() / "files" / ".big.zarnu-saving.csv";
  Script s;
  s.open(big);
  s.add(op({{"type", "sort"}, {"col", "n"}, {"desc", true}}));
  s.add(WAIT);
  s.answers.push_back("Save");
  s.add(SAVE);
  bool seen = false;
  auto killed = cli.run_killed_when(
      s.lines,
      [&](const testing::CliResult& so_far) {
        seen = fs::exists(hidden);
        // Stops as soon as the hidden file is seen, or once all lines have been answered. The
        // second condition ends the polling when the save was too quick, and the assertion below
        // then reports it.
        return seen || so_far.lines.size() >= s.lines.size();
      },
      s.answers);
  ASSERT_TRUE(seen) << "the save ended before its hidden file was seen";
  // Checked before any restart: the new content goes to the hidden file first, so the source needs
  // no repair after the kill.
  EXPECT_EQ(read_all(big), csv);

  // Starting again on the same root is what clears the leftover; the status line merely gives the
  // runner something to do.
  auto next = cli.run({cmd("status")});
  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_EQ(read_all(big), csv);
}

}  // namespace
}  // namespace zarnu::exports::scripts
