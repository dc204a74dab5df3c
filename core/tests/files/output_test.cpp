/*
 * Checks how files are written so that a destination holds either its old content or the complete
 * new one. An Output is staged under a temporary name beside its destination, filled through
 * write_path and moved into place by commit; dropping it uncommitted removes the staged file.
 * write_and_commit joins the last two steps, and atomic_write does the whole job in one call. With
 * a marker folder set, remove_stale_staged can find what a killed process left behind.
 */
#include "files/output.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zarnu::files {
namespace {

using support::names_in;
using support::read_text;
using support::TempDir;
using support::write_text;

constexpr const char* exists_text = "An output with this name already exists. Choose a new name.";
constexpr const char* not_regular_text = "Choose a regular output file.";

// Uses lstat so that a link is judged by itself and not by its target; the mask drops the
// file-type bits and keeps the permissions.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesAnExistingFileWholeWithAPrivateOne) {
  TempDir dir;
  write_text(dir / "state.json", "old content that is longer");
  ::chmod((dir / "state.json").c_str(), 0644);
  ASSERT_TRUE(atomic_write(dir / "state.json", std::string_view("[]")));
  EXPECT_EQ(read_text(dir / "state.json"), "[]");
  // The mode goes from 0644 to 0600 because the old file is replaced by the staged one and not
  // rewritten in place.
  EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

  std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10};
  ASSERT_TRUE(atomic_write(dir / "new.bin", bytes));
  // The length is given because the first byte is NUL, at which a plain literal would end.
  EXPECT_EQ(read_text(dir / "new.bin"), std::string("\x00\xFF\x10", 3));
}

TEST(AtomicWrite, AFailureHalfwayKeepsTheOldFileAndLeavesNoStagedFile) {
  TempDir dir;
  write_text(dir / "state.json", "original");
  // Let the write stop after a few bytes: the file-size limit makes the next write fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error that
  // atomic_write can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowering just the soft limit lets the test raise it again without special rights.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = atomic_write(dir / "state.json", std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  // The assertions wait until the limit and the signal handler are restored: a failed ASSERT
  // returns from the test at once and would leave both changed for the tests that follow.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "File too large");
  EXPECT_EQ(read_text(dir / "state.json"), "original");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(StagedOutput, NamesItsFileBesideTheDestination) {
  TempDir dir;
  struct Case {
    std::string destination;
    std::string pattern;
  };
  // The staged name keeps the last extension of the destination. Names without one get .tmp, as do
  // dot files and an extension that is not valid UTF-8.
  const Case cases[] = {
      {"out.csv", R"(\.zarnu-output-[A-Za-z0-9]{6}\.csv)"},  {"archive.tar.gz", R"(\.zarnu-output-[A-Za-z0-9]{6}\.gz)"},
      {"README", R"(\.zarnu-output-[A-Za-z0-9]{6}\.tmp)"},   {".profile", R"(\.zarnu-output-[A-Za-z0-9]{6}\.tmp)"},
      {"odd.\xFF", R"(\.zarnu-output-[A-Za-z0-9]{6}\.tmp)"},
  };
  for (const auto& c : cases) {
    // Each Output lives for one pass of the loop, and its destructor must remove the staged file.
    auto out = Output::staged(dir / c.destination, false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->write_path().parent_path(), dir.path());
    EXPECT_THAT(out->write_path().filename().string(), ::testing::MatchesRegex(c.pattern));
    EXPECT_EQ(mode_of(out->write_path()), 0600u);
  }
  // Every output above was dropped uncommitted.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(StagedOutput, CommitMovesTheWrittenFileIntoPlace) {
  TempDir dir;
  auto out = Output::staged(dir / "report.csv", false);
  ASSERT_TRUE(out);
  write_text(out->write_path(), "a,b\n1,2\n");
  ASSERT_TRUE(std::move(*out).commit());
  // The Output can still be asked about its state here because commit was called on it in place;
  // std::move is a cast and moves nothing by itself.
  EXPECT_TRUE(out->committed());
  EXPECT_EQ(read_text(dir / "report.csv"), "a,b\n1,2\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.csv"});
}

TEST(StagedOutput, RefusesExistingDestinationsItMayNotReplace) {
  TempDir dir;
  write_text(dir / "file.csv", "keep");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "file.csv", dir / "link.csv");
  struct Case {
    std::string name;
    bool replace;
    const char* error;
  };
  // The replace flag covers ordinary files alone: a folder or a link is refused with it set as
  // well.
  const Case cases[] = {
      {"file.csv", false, exists_text},      {"folder", false, not_regular_text},  {"folder", true, not_regular_text},
      {"link.csv", false, not_regular_text}, {"link.csv", true, not_regular_text},
  };
  for (const auto& c : cases) {
    auto out = Output::staged(dir / c.name, c.replace);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
  }
  EXPECT_EQ(read_text(dir / "file.csv"), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file.csv", "folder", "link.csv"}));
}

// The shared write of recipe files, atomic writes and key files: a link put where the staged file stood is
// not written through, and nothing reaches the destination.
TEST(StagedOutput, WriteAndCommitRefusesALinkSwappedInForTheStagedFile) {
  TempDir dir;
  write_text(dir / "victim.txt", "keep");
  write_text(dir / "recipe.json", "old");
  auto out = Output::staged(dir / "recipe.json", true);
  ASSERT_TRUE(out);
  // Copied now, because the Output is moved away before the path is last needed.
  const auto staged = out->write_path();
  std::filesystem::remove(staged);
  std::filesystem::create_symlink(dir / "victim.txt", staged);
  EXPECT_FALSE(write_and_commit(std::move(*out), "new"));
  EXPECT_EQ(read_text(dir / "victim.txt"), "keep");
  EXPECT_EQ(read_text(dir / "recipe.json"), "old");
}

TEST(StagedOutput, NonReplacingCommitLosesToAFileThatAppeared) {
  TempDir dir;
  auto out = Output::staged(dir / "key.bin", false);
  ASSERT_TRUE(out);
  write_text(out->write_path(), "mine");
  // The destination was free when the output was staged, so the check made then cannot catch this
  // file; commit itself has to refuse to overwrite it.
  write_text(dir / "key.bin", "theirs");
  auto result = std::move(*out).commit();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), exists_text);
  EXPECT_EQ(read_text(dir / "key.bin"), "theirs");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"key.bin"});
}

TEST(StagedOutput, ALaterStartRemovesWhatAKilledWriterLeftButNotALiveOne) {
  TempDir data;
  TempDir beside;
  // Set before the fork so that the child inherits the marker folder and records its outputs
  // there.
  set_staged_markers(data.path());
  // A child killed mid-write: nothing of its outputs runs its cleanup.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto away = Output::staged(beside / "recipe.json", true);
    // The second output is staged inside the marker folder itself, so cleaning must cope with
    // staged files and markers lying side by side.
    auto here = Output::staged(data / "journal.json", true);
    if (!away || !here) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The killed child left its staged file here. This is checked first, or the later cleanup could
  // pass with nothing to clean.
  ASSERT_EQ(names_in(beside.path()).size(), 1u);
  auto live = Output::staged(beside / "live.json", true);
  ASSERT_TRUE(live);
  remove_stale_staged();
  // Only the live output's staged file and its marker are left.
  EXPECT_EQ(names_in(beside.path()), std::vector<std::string>{live->write_path().filename().string()});
  // One name left in this folder means that the child's staged journal and both of its markers are
  // gone.
  ASSERT_EQ(names_in(data.path()).size(), 1u);
  EXPECT_TRUE(names_in(data.path())[0].starts_with(".zarnu-staged-")) << names_in(data.path())[0];
  ASSERT_TRUE(write_and_commit(std::move(*live), "{}"));
  EXPECT_EQ(names_in(beside.path()), std::vector<std::string>{"live.json"});
  // A commit takes the marker away together with the staged file.
  EXPECT_TRUE(names_in(data.path()).empty());
  // The marker folder is shared by the whole process; left set, it would keep pointing at this
  // test's folder in later tests.
  set_staged_markers({});
}

TEST(StagedOutput, CommitWithoutAStagedFileFails) {
  TempDir dir;
  auto out = Output::staged(dir / "a.csv", true);
  ASSERT_TRUE(out);
  // The staged file now belongs to taken, which leaves out with nothing to commit.
  Output taken = std::move(*out);
  auto result = std::move(*out).commit();  // NOLINT(bugprone-use-after-move): the emptied output
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Missing output staging file.");
}

TEST(StagedOutput, RefusesRemoteDestinations) {
  auto out = Output::staged("//server/share/out.csv", true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Choose a file on this computer.");
}

}  // namespace
}  // namespace zarnu::files
