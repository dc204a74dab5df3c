/*
 * Checks two lowerings: lower, which maps Unicode characters and can change a text's byte length,
 * and ascii_lower, which changes A to Z alone, in a string or a single char.
 */
#include "text/case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zarnu::text {
namespace {

TEST(Case, LowerUsesTheFullUnicodeMapping) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"PaRiS", "paris"},
      {"\xC3\x89TAT", "\xC3\xA9tat"},                            // É
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ becomes two characters
      {"Q\xFFR", "q\xEF\xBF\xBDr"},                              // a bad byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Case, AsciiLowerLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("Parquet.PQ \xC3\x89T"), "parquet.pq \xC3\x89t");
  EXPECT_EQ(ascii_lower('Z'), 'z');
  // '@' is 0x40, one below 'A' at 0x41, so this catches a range check that starts one too early.
  EXPECT_EQ(ascii_lower('@'), '@');
}

}  // namespace
}  // namespace zarnu::text
