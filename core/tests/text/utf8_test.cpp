#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace zarnu::text {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong slash
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xC3", false},              // truncated
      {"\xE2\x82", false},          // truncated
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyTextReplacesEachBadSequenceOnce) {
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(lossy_utf8("a\xE2\x82"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
}

// Decoding is strict (the same sequences valid_utf8 accepts) and steps one byte past anything
// else, so a walk over bad bytes always moves on; encoding gives the bytes back.
TEST(Utf8, DecodesWellFormedCharactersAndStepsOverBadBytes) {
  struct Case {
    std::string bytes;
    char32_t code;
    std::size_t size;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xA0", 0xFFFD, 1},          // overlong space
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF5\x80\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xE2\x82", 0xFFFD, 1},          // truncated
      {"\x80", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const Char got = decode(c.bytes, 0);
    EXPECT_EQ(got.code, c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.size, c.size) << testing::PrintToString(c.bytes);
    if (c.code != 0xFFFD) {
      EXPECT_EQ(encode(got.code), c.bytes);
    }
  }
  // The two bytes of a truncated sequence count as two characters.
  EXPECT_EQ(length("q\xC3\xA9\xF0\x9F\x98\x80\xE2\x82"), 5u);
}

}  // namespace
}  // namespace zarnu::text
