#include "text/space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zarnu::text {
namespace {

TEST(Space, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  q r  ", "q r"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},              // no-break space, ideographic space
      {"\xE2\x80\xA8q\xE2\x80\x83\xC2\x85", "q"},  // line separator, em space, next line
      {"q\xE2\x80\x8B", "q\xE2\x80\x8B"},          // zero-width space is not white space
      {"\xC0\xA0q\xC0\xA0", "\xC0\xA0q\xC0\xA0"},  // an overlong space is not UTF-8, so not space
      {" \xA0q\x85 ", "\xA0q\x85"},                // nor are lone continuation bytes
      {"\xE2\x80 q", "\xE2\x80 q"},                // a truncated sequence stops the trim
      {"q\xE3\x80\x80\xE3\x80\x80", "q"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_space(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Space, AsciiTrimKeepsUnicodeSpaces) {
  EXPECT_EQ(trim_ascii_space("\v\f 4GB \t\r\n"), "4GB");
  EXPECT_EQ(trim_ascii_space("\xC2\xA0t"), "\xC2\xA0t");
  EXPECT_EQ(trim_ascii_space(" \t "), "");
}

}  // namespace
}  // namespace zarnu::text
