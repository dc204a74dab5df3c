/*
 * Checks that same_file goes by the file itself: a symbolic link, a hard link and a path with an
 * extra dot all match.
 */
#include "engine/same_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace zarnu::engine {
namespace {

TEST(SameFile, LinksAndSpellingsAreOneFile) {
  support::TempDir dir;
  support::write_text(dir / "a.csv", "x");
  // Equal contents on purpose, so a comparison of bytes would wrongly match a.csv.
  support::write_text(dir / "b.csv", "x");
  std::filesystem::create_symlink(dir / "a.csv", dir / "soft.csv");
  std::filesystem::create_hard_link(dir / "a.csv", dir / "hard.csv");
  EXPECT_TRUE(same_file(dir / "a.csv", dir / "soft.csv"));
  EXPECT_TRUE(same_file(dir / "a.csv", dir / "hard.csv"));
  EXPECT_TRUE(same_file(dir / "a.csv", dir.path() / "." / "a.csv"));
  EXPECT_FALSE(same_file(dir / "a.csv", dir / "b.csv"));
  EXPECT_FALSE(same_file(dir / "a.csv", dir / "missing.csv"));
}

}  // namespace
}  // namespace zarnu::engine
