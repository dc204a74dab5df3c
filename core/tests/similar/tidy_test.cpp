// Fingerprints, digits and Jaro-Winkler scores of the values people write, Latin and other scripts alike.
#include <gtest/gtest.h>

#include "similar/fingerprint.hpp"
#include "similar/jaro_winkler.hpp"

namespace zarnu::similar {
namespace {

struct Tidy {
  const char* value;
  const char* fingerprint;
  const char* digits;
};

TEST(Fingerprint, IgnoresCasePunctuationWordOrderFillersAndCompanyForms) {
  const Tidy cases[] = {
      {"Norvale Inc", "inc norvale", ""},
      {"NORVALE, Inc.", "inc norvale", ""},
      {"The Norvale Company", "co norvale", ""},
      {"Norvale Corporation", "corp norvale", ""},
      {"Norvale Corp.", "corp norvale", ""},
      {"Acme Incorporated Limited", "acme inc ltd", ""},
      {"Baker and Sons", "baker sons", ""},
      {"O'Brien", "brien o", ""},
      {"Companys Company", "co companys", ""},  // only whole words are shortened
      {"co Company CO", "co", ""},              // each word once
      {"Unit 4, 12 High St", "12 4 high st unit", "412"},
      {"12 High St, Unit 4", "12 4 high st unit", "124"},
      {"tab\there\nnew\x01line", "here line new tab", ""},
      {"---", "", ""},
      {"the and", "", ""},
      {"", "", ""},
      {"  \t ", "", ""},
      // İ lowers to i and a combining dot, which is neither a letter nor a digit.
      {"İZMIR", "i zmir", ""},
      {"ООО Москва", "москва ооо", ""},
      // Digits of other scripts stay in the words but are not the value's digits.
      {"Road ٣ Block 7", "7 block road ٣", "7"},
      {"Zone １２", "zone １２", ""},
      {"Straße", "straße", ""},
  };
  for (const Tidy& c : cases) {
    EXPECT_EQ(fingerprint(c.value), c.fingerprint) << c.value;
    EXPECT_EQ(digits(c.value), c.digits) << c.value;
  }
}

TEST(Fingerprint, TidyKeySeparatesFingerprintFromDigits) {
  EXPECT_EQ(tidy_key("inc norvale", "412"), std::string("inc norvale\0" "412", 15));
  EXPECT_NE(tidy_key("a", "12"), tidy_key("a1", "2"));
}

TEST(JaroWinkler, PublishedScoresWithTheBonusAlwaysGiven) {
  struct Score {
    const char* a;
    const char* b;
    double score;
  };
  const Score cases[] = {
      {"", "", 1.0},
      {"", "a", 0.0},
      {"a", "", 0.0},
      {"abc", "xyz", 0.0},
      {"martha", "marhta", 0.96111},
      {"ab", "ac", 0.7},
      {"dixon", "dicksonx", 0.81333},
      {"jonathan pereira", "jonathon pereira", 0.975},
      {"london", "londn", 0.96667},
      {"brant co", "brent co", 0.93333},
      {"same", "same", 1.0},
      // Characters, not bytes: é is one character as x is.
      {"éa", "éb", 0.7},
      {"ééééa", "ééééb", 0.92},
      {"xxxxa", "xxxxb", 0.92},
  };
  for (const Score& c : cases) EXPECT_NEAR(jaro_winkler(c.a, c.b), c.score, 5e-6) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace zarnu::similar
