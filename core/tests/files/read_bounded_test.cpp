/*
 * Checks reading a whole text file under a size cap. A read succeeds for a local, ordinary file of
 * valid UTF-8 no longer than the cap; otherwise the result carries an error text.
 */
#include "files/read_bounded.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "files/local_path.hpp"
#include "support/temp_dir.hpp"

namespace zarnu::files {
namespace {

using support::TempDir;
using support::write_text;

TEST(ReadBounded, ReadsUpToTheCapAndRefusesOneByteMore) {
  TempDir dir;
  write_text(dir / "ten", "0123456789");
  EXPECT_EQ(read_bounded(dir / "ten", 10), "0123456789");
  // The largest possible cap must work too: code that reads up to cap + 1 bytes to notice an
  // excess would wrap round to 0 here.
  EXPECT_EQ(read_bounded(dir / "ten", UINT64_MAX), "0123456789");
  auto over = read_bounded(dir / "ten", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "This file is too large for this operation.");

  write_text(dir / "empty", "");
  // An empty file fits a cap of zero, since the cap itself is still allowed.
  EXPECT_EQ(read_bounded(dir / "empty", 0), "");
}

TEST(ReadBounded, RefusesTextThatIsNotUtf8) {
  TempDir dir;
  write_text(dir / "latin1", "caf\xE9");
  auto result = read_bounded(dir / "latin1", 100);
  ASSERT_FALSE(result);
  // The error must not quote what the file contains, so that content does not leak into messages.
  EXPECT_EQ(result.error().find("caf"), std::string::npos);
}

TEST(ReadBounded, PassesOnSystemErrorsAndRefusesRemotePaths) {
  TempDir dir;
  auto missing = read_bounded(dir / "missing", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto remote = read_bounded("smb://host/share/file.txt", 100);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "Choose a file on this computer.");
}

// A pipe would wait for a writer and a device would run on: each is refused at once, through a link as well.
TEST(ReadBounded, RefusesWhatIsNotAnOrdinaryFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  // The link to the pipe shows that the target's type decides, not the link's.
  std::filesystem::create_symlink(dir / "pipe", dir / "to-pipe");
  for (const char* name : {"pipe", "zero", "to-pipe"}) {
    auto read = read_bounded(dir / name, 100);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), NOT_ORDINARY_FILE) << name;
  }
}

}  // namespace
}  // namespace zarnu::files
