// The runner driven as a hostile user would: text that could cut a statement short, files that are not files,
// damaged headers. Each case once crashed, hung or answered with words that were not ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "files/output.hpp"

namespace zarnu::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::cmd;
using testing::op;
using testing::WAIT;

// Runs the command runner as a separate program against awkward input and checks the exact words
// of its replies. A test writes its files under the runner's root, sends a script of commands, and
// reads the replies by position, one for each script line. A path is granted first: the scripted
// answer to pick_open names it, and the command that uses it follows. The last test instead kills
// a process halfway through a save and checks what the next start of the runner leaves on disk.
constexpr const char* nul_refusal = "That text holds a NUL character (U+0000), which cannot be stored or searched for.";

// A reply without an error comes back as its own dump, so a failed comparison shows what the
// runner did answer.
std::string err_of(const json& reply) {
  return reply.is_object() && reply.contains("err") ? reply["err"].get<std::string>()
                                                    : "(no err: " + reply.dump() + ")";
}

// GoogleTest builds a new fixture for every test, so each one has its own `cli`.
class Hostile : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const std::string& bytes) {
    fs::create_directories(cli.root() / "files");
    auto path = cli.root() / "files" / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens each path through the picker's grant and gives back the runner's replies to `script` after it.
  testing::CliResult open_then(const fs::path& path, std::vector<std::string> script) {
    // These three lines take replies 0 to 2, so the first reply to `script` is at index 3.
    std::vector<std::string> lines{cmd("pick_open", {{"options", json::object()}}),
                                   cmd("open_file", {{"path", path.string()}}), WAIT};
    lines.insert(lines.end(), script.begin(), script.end());
    return cli.run(lines, json::array({path.string()}));
  }
  testing::CliRunner cli;
};

TEST_F(Hostile, TextHoldingANulIsRefusedBeforeAnythingIsRecorded) {
  auto csv = put("people.csv", "name,city\nann,Oslo\nbob,Rome\n");
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // at "Os".
  const std::string nul("Os\0lo", 5);
  auto run = open_then(csv, {op({{"type", "filter"}, {"col", "city"}, {"kind", "one_of"}, {"value", nul}}),
                             op({{"type", "rename_column"}, {"col", "city"}, {"to", nul}}),
                             cmd("search_files", {{"needle", nul}, {"fuzzy", false}, {"caseSensitive", false}}),
                             cmd("apply_op", {{"op", {{"type", "filter"}, {std::string("c\0l", 3), "city"}}}}),
                             cmd("fetch_rows", {{"start", 0}, {"count", 10}}), cmd("status")});
  ASSERT_EQ(run.replies.size(), 9u) << run.errors;
  for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(err_of(run.replies[i]), nul_refusal) << i;
  // Nothing was recorded: every page still reads, whole.
  ASSERT_TRUE(run.replies[7].contains("ok")) << run.lines[7];
  // Both rows are still there, so neither filter was applied; the unchanged headers below show the
  // same for the rename.
  EXPECT_EQ(run.replies[7]["ok"]["rows"].size(), 2u) << run.lines[7];
  EXPECT_EQ(run.replies[8]["ok"]["headers"], json({"name", "city"}));
}

TEST_F(Hostile, AHeaderHoldingANulIsRefusedAtOpen) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string refusal;
  };
  // Puts a zero byte after each ASCII character, which is UTF-16 little-endian without a byte
  // order mark: "id" becomes the four bytes i, 0, d, 0.
  auto utf16 = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::vector<Case> cases{
      {"nul.csv", std::string("id,na\0me\n1,x\n", 13),
       "Column 2 of the header (\"name\") holds a NUL character, which no column name can hold."},
      {"wide.csv", utf16("id,name\n1,x\n"), "The header line is not valid UTF-8 text (column 1)."},
  };
  for (const auto& c : cases) {
    auto path = put(c.name, c.bytes);
    // There is no WAIT here: the refusal has to be the reply to open_file itself.
    auto run = cli.run({cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", path.string()}})},
                       json::array({path.string()}));
    ASSERT_EQ(run.replies.size(), 2u) << run.errors;
    EXPECT_EQ(err_of(run.replies[1]), c.refusal) << c.name;
  }
}

TEST_F(Hostile, OnlyOrdinaryFilesOpen) {
  fs::create_directories(cli.root() / "files");
  const auto fifo = cli.root() / "files" / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = cli.root() / "files" / "zero.csv";
  // Reading /dev/zero never reaches an end, so a refusal has to come before the content is read
  // whole.
  fs::create_symlink("/dev/zero", zero);
  const auto link_to_fifo = cli.root() / "files" / "to-pipe.csv";
  // The link's own name looks ordinary; what counts is the pipe it leads to.
  fs::create_symlink(fifo, link_to_fifo);
  const std::string refusal =
      "That is not an ordinary file (it is a pipe, a device or a socket), so it cannot be opened.";
  for (const auto& path : {fifo, zero, link_to_fifo}) {
    // The files read whole as well: a recipe or a session named by a pipe waited for ever.
    for (const char* command : {"open_file", "workbook_sheets", "load_recipe", "load_session"}) {
      auto run = cli.run({cmd("pick_open", {{"options", json::object()}}), cmd(command, {{"path", path.string()}})},
                         json::array({path.string()}));
      ASSERT_EQ(run.replies.size(), 2u) << run.errors;
      // Only the ending is compared, which leaves a command free to put words of its own before
      // the refusal.
      EXPECT_TRUE(err_of(run.replies[1]).ends_with(refusal)) << path << ' ' << command << ": " << run.lines[1];
    }
  }
}

TEST_F(Hostile, AFirstHeaderAfterTwoByteOrderMarksIsNamedWithoutThem) {
  const std::string mark = "\xEF\xBB\xBF";
  // Each mark is three bytes, so dropping just one would leave the other at the front of "id".
  auto csv = put("marks.csv", mark + mark + "id,name\n1,x\n2,y\n");
  auto run = open_then(csv, {cmd("status"), cmd("fetch_rows", {{"start", 0}, {"count", 5}})});
  ASSERT_EQ(run.replies.size(), 5u) << run.errors;
  EXPECT_EQ(run.replies[3]["ok"]["headers"], json({"id", "name"})) << run.lines[3];
  EXPECT_EQ(run.replies[3]["ok"]["ingest"], "done") << run.lines[3];
  ASSERT_TRUE(run.replies[4].contains("ok")) << run.lines[4];
  EXPECT_EQ(run.replies[4]["ok"]["rows"][1]["cells"], json({"2", "y"})) << run.lines[4];
}

TEST_F(Hostile, TheNextStartRemovesWhatAKilledSaveLeft) {
  fs::create_directories(cli.data());
  fs::create_directories(cli.root() / "files");
  const auto destination = cli.root() / "files" / "recipe.json";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed between staging and moving in, as kill -9 mid-save does.
    files::set_staged_markers(cli.data());
    // Both outputs must still be alive when the signal comes, because their staged files are what
    // the next start has to find.
    auto out = files::Output::staged(destination, true);
    auto journal = files::Output::staged(cli.data() / "output-recovery-v1.json", true);
    // A failed staging exits normally, so the WIFSIGNALED check in the parent fails instead of the
    // test going on without leftovers.
    if (!out || !journal) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto hidden = [&](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(".zarnu-")) names.push_back(entry.path().filename());
    return names;
  };
  ASSERT_EQ(hidden(destination.parent_path()).size(), 1u);
  ASSERT_EQ(hidden(cli.data()).size(), 3u);  // the journal's staged file and both markers
  // This command names no file or folder, so whatever disappears was removed by the start itself,
  // even in the destination's folder outside the data folder.
  auto run = cli.run({cmd("app_version")});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(hidden(destination.parent_path()).empty());
  EXPECT_TRUE(hidden(cli.data()).empty());
  // The interrupted save is dropped, not completed: nothing appears under the final name.
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace zarnu::cli
