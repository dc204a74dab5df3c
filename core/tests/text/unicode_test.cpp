#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/case.hpp"

namespace zarnu::text {
namespace {

TEST(PiiUnicode, PropertiesComeFromTheCharacterDatabase) {
  struct Case {
    char32_t code;
    bool alphabetic, uppercase, numeric;
  };
  const Case cases[] = {
      {U'A', true, true, false},
      {U'z', true, false, false},
      {U'\u00C9', true, true, false},   // É
      {U'\u00DF', true, false, false},  // ß
      {U'\u4E2D', true, false, false},  // 中, a letter with no case
      {U'\u0345', true, false, false},  // combining ypogegrammeni: Alphabetic though a mark
      {U'\u24B6', true, true, false},   // Ⓐ: Alphabetic and Uppercase though a symbol
      {U'7', false, false, true},
      {U'\u0663', false, false, true},  // Arabic-Indic three (Nd)
      {U'\u216B', true, true, true},    // Roman numeral twelve (Nl, and a letter by property)
      {U'\u00BD', false, false, true},  // ½ (No)
      {U'_', false, false, false},
      {U'-', false, false, false},
      {U'\u00A0', false, false, false},
      {U'\uFFFD', false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.code));
    EXPECT_EQ(is_alphabetic(c.code), c.alphabetic);
    EXPECT_EQ(is_uppercase(c.code), c.uppercase);
    EXPECT_EQ(is_numeric(c.code), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.code), c.alphabetic || c.numeric);
  }
}

TEST(PiiUnicode, LowerEachMapsEveryCharacterOnItsOwn) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"PaRiS 42_X", "paris 42_x"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ: no final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                                 // İ becomes i and a dot
      {"\xC3\x9F", "\xC3\x9F"},                                                  // ß is already lower
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                              // ẞ
      {"Q\xFFR", "q\xEF\xBF\xBDr"},                                              // a bad byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower_each(c.in), c.out) << testing::PrintToString(c.in);
  // The whole-text lowering keeps its final-sigma rule for its own callers.
  EXPECT_EQ(lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
}

TEST(PiiUnicode, NormaliseKeepsAlphanumericCharactersLowered) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"E-Mail Address", "emailaddress"},
      {"email_address", "emailaddress"},
      {"EMAILADDRESS", "emailaddress"},
      {"Date of Birth", "dateofbirth"},
      {"#_-/ .()", ""},
      {"", ""},
      {"\xC4\xB0" "D", "i\xCC\x87" "d"},                       // İD
      {"Stra\xC3\x9F" "e 12", "stra\xC3\x9F" "e12"},         // Straße 12
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},               // ΣΣ
      {"No\xC2\xBD-\xE2\x85\xAB", "no\xC2\xBD\xE2\x85\xBB"},  // No½-Ⅻ
      {"a\xFF" "b", "ab"},                                     // a bad byte is no character of the name
  };
  for (const auto& c : cases) EXPECT_EQ(normalise(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace zarnu::text
