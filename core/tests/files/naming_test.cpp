/*
 * Checks how free text becomes a file name and how a taken name gets a number. safe_file_name
 * cleans and shortens the text, while unused_destination looks at the disk and returns the first
 * free path.
 */
#include "files/naming.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zarnu::files {
namespace {

using support::TempDir;
using support::write_text;

TEST(SafeFileName, MakesAUsableNameOfAnyText) {
  struct Case {
    std::string text;
    std::string name;
  };
  // Runs of forbidden characters and spaces shrink to one space, and spaces and dots are trimmed
  // from the ends. The last row has 81 characters: cut at 80 it would end in a space, which is
  // trimmed too, leaving 79.
  const Case cases[] = {
      {"north/south:east", "north south east"},
      {"  revenue .", "revenue"},
      {"/:*? <>|\"\\", "blank"},
      {"", "blank"},
      {"tab\there\nand\x01"
       "bell",
       "tab here and bell"},
      {"a\xC2\xA0\xE3\x80\x80"
       "b",
       "a b"},  // no-break and ideographic spaces
      {"Q3 2024...", "Q3 2024"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + " y", std::string(79, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.text), c.name) << c.text;
}

TEST(SafeFileName, StaysWithinTwoHundredBytesAtACharacterBoundary) {
  std::string emoji = "\xF0\x9F\x98\x80";  // four bytes each
  std::string text;
  for (int i = 0; i < 80; ++i) text += emoji;
  std::string name = safe_file_name(text);
  // Eighty emoji are within the 80-character limit but take 320 bytes, so the byte limit does the
  // cutting: 200 / 4 = 50 emoji remain.
  EXPECT_EQ(name.size(), 200u);
  EXPECT_EQ(name, text.substr(0, 200));
  // The cut never splits a character: 1 + 49 * 4 bytes fit, the fiftieth would not.
  std::string odd = "a" + text.substr(0, 79 * 4);
  EXPECT_EQ(safe_file_name(odd), odd.substr(0, 197));
}

TEST(UnusedDestination, NumbersTakenNames) {
  TempDir dir;
  EXPECT_EQ(unused_destination(dir / "data.csv"), dir / "data.csv");
  write_text(dir / "data.csv", "");
  EXPECT_EQ(unused_destination(dir / "data.csv"), dir / "data (2).csv");
  write_text(dir / "data (2).csv", "");
  EXPECT_EQ(unused_destination(dir / "data.csv"), dir / "data (3).csv");
  write_text(dir / "README", "");
  EXPECT_EQ(unused_destination(dir / "README"), dir / "README (2)");
  write_text(dir / ".env", "");
  // The leading dot starts the name, not an extension, so the number goes at the end.
  EXPECT_EQ(unused_destination(dir / ".env"), dir / ".env (2)");
  write_text(dir / "archive.tar.gz", "");
  EXPECT_EQ(unused_destination(dir / "archive.tar.gz"), dir / "archive.tar (2).gz");
}

}  // namespace
}  // namespace zarnu::files
