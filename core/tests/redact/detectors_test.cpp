/*
 * Pins down which texts each detector of personal data accepts, mostly as tables of a text and the
 * expected answer. The tables put values on both sides of a rule, so a limit that moves by one
 * shows up as a failed row. For numbers with check digits, a second helper also changes one digit
 * at a time and expects a refusal. The last test gives the detectors very long texts, which must
 * be refused too.
 */
#include "redact/detectors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zarnu::redact {
namespace {

struct Case {
  std::string text;
  bool passes;
};

// Takes the detector as a plain function pointer, so one loop serves them all. The text is printed
// quoted and escaped, which makes a tab or a no-break space visible in the failure.
void expect_cases(bool (*test)(std::string_view), const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(test(c.text), c.passes) << testing::PrintToString(c.text);
}

// Every digit of a valid value changed to each other digit: the check digits must catch it.
void expect_each_changed_digit_refused(bool (*test)(std::string_view), const std::string& valid) {
  // Without this check a detector that refuses everything would pass the loop below. The assertion
  // leaves just this helper, not the calling test.
  ASSERT_TRUE(test(valid)) << valid;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Letters and separators stay as they are, so the "DE" of an IBAN is not touched.
    if (valid[i] < '0' || valid[i] > '9') continue;
    for (char d = '0'; d <= '9'; ++d) {
      if (d == valid[i]) continue;
      // Starts again from the valid value each time, so exactly one digit differs. A 16-digit card
      // gives 16 * 9 = 144 changed values.
      std::string changed = valid;
      changed[i] = d;
      EXPECT_FALSE(test(changed)) << changed;
    }
  }
}

TEST(PiiDetectors, KindsHaveTheirWordsAndLabels) {
  // A set drops repeats, so two kinds sharing a word would leave it short of 16. The loop also
  // checks the lookup both ways, from word to kind and back.
  std::set<std::string_view> words;
  for (const auto& k : PII_KINDS) {
    EXPECT_EQ(pii_kind(k.word), k.kind);
    EXPECT_EQ(pii_word(k.kind), k.word);
    words.insert(k.word);
  }
  EXPECT_EQ(words.size(), 16u);
  EXPECT_EQ(pii_word(PiiKind::isin), "isin");
  EXPECT_EQ(pii_label(PiiKind::health_date), "Admission or discharge date");
  // An unknown word gives nullopt, not some default kind, and a capital letter is enough to make
  // it unknown.
  EXPECT_EQ(pii_kind("Email"), std::nullopt);
  EXPECT_EQ(pii_kind(""), std::nullopt);
}

TEST(PiiDetectors, CheckDigits) {
  // The payment networks' test numbers.
  expect_cases(is_credit_card, {
                                   {"4111 1111 1111 1111", true},
                                   {"5555-5555-5555-4444", true},
                                   {"378282246310005", true},
                                   {"6011111111111117", true},
                                   {"3530111333300000", true},
                                   {"4222222222222", true},   // 13 digits
                                   {"30569309025904", true},  // 14 digits
                                   {"4111111111111112", false},
                                   {"4111.1111.1111.1111", false},
                                   {"411111111111", false},  // 12 digits, though the sum holds
                                   {"", false},
                                   {"  ", false},
                               });
  // In the Luhn sum every second digit from the right is doubled, and 9 is taken off a result
  // above 9. Here that gives 8 for the 4, 7 * 2 for the doubled ones and 8 for the rest, 30 in
  // all, which divides by ten. Doubling still maps the ten digits to ten different values, so one
  // changed digit must break the sum.
  expect_each_changed_digit_refused(is_credit_card, "4111111111111111");

  // The IBAN register's examples, with and without spaces, in either case.
  expect_cases(iban_valid, {
                               {"GB82 WEST 1234 5698 7654 32", true},
                               {"GB82WEST12345698765432", true},
                               {"gb82west12345698765432", true},
                               {"DE89 3704 0044 0532 0130 00", true},
                               {"FR14 2004 1010 0505 0001 3M02 606", true},
                               {"NO93 8601 1117 947", true},  // 15 characters, the shortest
                               {"GB82\tWEST\xC2\xA0" "1234 5698 7654 32", true},  // any white space
                               {"GB83 WEST 1234 5698 7654 32", false},
                               {"GB82-WEST-1234-5698-7654-32", false},
                               {"G882 WEST 1234 5698 7654 32", false},
                               {"NO93 8601 1117 94", false},  // 14 characters
                               {"GB82WEST12345698765432" + std::string(13, '0'), false},  // 35 characters
                           });
  // The check is a remainder by 97. One changed digit moves the number by 1 to 9 times a power of
  // ten, which 97 never divides, so the remainder must change.
  expect_each_changed_digit_refused(iban_valid, "DE89370400440532013000");

  // The Verhoeff test vector: 236 takes the check digit 3.
  expect_cases(verhoeff, {{"2363", true}, {"236-3", true}, {"2360", false}, {"", false}, {"abc", false}});
  // Exactly one of the ten last digits may fit a given stem; here it is 3.
  for (char d = '0'; d <= '9'; ++d) EXPECT_EQ(verhoeff(std::string("236") + d), d == '3') << d;
  expect_each_changed_digit_refused(verhoeff, "2363");

  // Three rules hold together: twelve digits, a first digit of 2 or more and a Verhoeff sum that
  // fits. Spaces and hyphens may group the digits, a slash may not.
  expect_cases(is_aadhaar, {
                               {"2341 2341 2346", true},
                               {"2341-2341-2346", true},
                               {"999999999999", true},
                               {"2341 2341 2345", false},
                               {"1234 5678 9010", false},  // the sum holds, but no number starts 0 or 1
                               {"2341 2341 234", false},
                               {"2341/2341/2346", false},
                               {"", false},
                           });
  expect_each_changed_digit_refused(is_aadhaar, "234123412346");

  // Keeps the digits alone: the plus sign goes, while the 0 in brackets stays.
  EXPECT_EQ(digits_only("+44 (0)20-7946.0018 x"), "4402079460018");
  // luhn itself skips separators and sets no length limit; the limits on length belong to
  // is_credit_card. With a final 2 the sum is 31 instead of 30.
  EXPECT_TRUE(luhn("4111-1111-1111-1111"));
  EXPECT_FALSE(luhn("4111-1111-1111-1112"));
  // Longer than any card: exactly one last digit makes each length pass.
  for (const std::size_t length : {31u, 32u, 33u, 80u}) {
    std::string stem;
    // Leaves room for one check digit. The step of 7 runs through all ten digits (3, 0, 7, 4, 1,
    // 8, 5, 2, 9, 6) before it repeats, so the stem is not a run of one digit.
    for (std::size_t i = 0; i + 1 < length; ++i) stem += static_cast<char>('0' + (i * 7 + 3) % 10);
    int passing = 0;
    // A pass adds 1 and a refusal 0. The last digit is not doubled, so its ten values give ten
    // different remainders and just one of them fits.
    for (char d = '0'; d <= '9'; ++d) passing += luhn(stem + d);
    EXPECT_EQ(passing, 1) << length;
  }
}

TEST(PiiDetectors, Email) {
  expect_cases(is_email, {
                             {"ada@example.com", true},
                             {"  ada.l+news@mail.example.co.uk ", true},
                             {"Ada Lovelace <ada@example.com>", true},
                             {"Ada <not an address>", false},  // only what the brackets hold is judged
                             {"a@b.co", true},
                             {"ada@@example.com", false},
                             {"ada@ex@ample.com", false},
                             {"ada@example", false},
                             {"ada@example.c", false},
                             {"ada@.com", false},
                             {"@example.com", false},
                             {"ada @example.com", false},
                             {"ada@exa\xC2\xA0mple.com", false},
                             {"a@b.c", false},
                         });
}

TEST(PiiDetectors, Phone) {
  // Ten digits in a row could be any number, so they need a plus sign, brackets or separators to
  // count as a phone. The digits are counted without those signs, and a letter anywhere refuses
  // the value, even in an extension.
  expect_cases(is_phone, {
                             {"2025550143", false},  // bare digits
                             {"+2025550143", true},
                             {"202-555-0143", true},
                             {"202.555.0143", true},
                             {"202 555 0143", true},
                             {"(202)5550143", true},
                             {"+44 20 7946 0018", true},
                             {"1234567890123456", false},
                             {"+1234567890123456", false},  // sixteen digits
                             {"202-555-014", false},        // nine digits
                             {"202-555-0143 x", false},
                             {"202-555-O143", false},
                             {"+1 (202) 555-0143 ext. 12", false},
                         });
}

TEST(PiiDetectors, SocialSecurityNumber) {
  // The shape is 3-2-4 digits with the same separator in both places; nine bare digits are not
  // enough. The first group may not be 000, 666 or 900 and above, so 899 and 900 mark the two
  // sides of that limit.
  expect_cases(is_ssn, {
                           {"123-45-6789", true},
                           {"123 45 6789", true},
                           {" 123-45-6789 ", true},
                           {"123-00-6789", true},  // the group is not checked
                           {"123-45 6789", false},
                           {"123456789", false},
                           {"000-12-3456", false},
                           {"666-12-3456", false},
                           {"900-12-3456", false},
                           {"999-12-3456", false},
                           {"899-12-3456", true},
                           {"123-45-678a", false},
                           {"123-456-789", false},
                       });
}

TEST(PiiDetectors, NationalInsurance) {
  // Two letters, six digits and a final letter, in either case and with spaces ignored.
  // "AB123456E" fails on its final letter, while "GB", "ZZ" and "DA" fail on the prefix although
  // the final A is a good one.
  expect_cases(is_national_insurance, {
                                          {"AB123456C", true},
                                          {"ab 12 34 56 c", true},
                                          {"AB123456E", false},
                                          {"GB123456A", false},
                                          {"ZZ123456A", false},
                                          {"OA123456A", true},  // O is refused second only
                                          {"AO123456A", false},
                                          {"DA123456A", false},
                                          {"AB12345C", false},
                                          {"AB1234567C", false},
                                          {"A1123456C", false},
                                      });
}

TEST(PiiDetectors, NetworkAddresses) {
  // Four parts from 0 to 255, written without a leading zero, so "01" is refused although its
  // value is in range.
  expect_cases(is_ipv4, {
                            {"192.168.0.1", true},
                            {"255.255.255.255", true},
                            {"0.0.0.0", true},
                            {"256.1.1.1", false},
                            {"192.168.01.1", false},
                            {"192.168.1", false},
                            {"1.2.3.4.5", false},
                            {"1..2.3", false},
                            {"1.2.3.x", false},
                        });
  // Without "::" there must be eight groups; "::" stands for the missing ones and may appear once.
  // This is narrower than the standard notation, which also allows "::" alone and a dotted tail,
  // so a general address parser would not give the same answers.
  expect_cases(is_ipv6, {
                            {"::1", true},
                            {"2001:db8::8a2e:370:7334", true},
                            {"2001:0DB8:0000:0000:0000:ff00:0042:8329", true},
                            {"::", false},
                            {"1::2::3", false},
                            {"1:2:3:4:5:6:7", false},
                            {"1:2:3:4:5:6:7:8:9", false},
                            {"2001:db8::12345", false},
                            {"::ffff:192.0.2.1", false},  // a dotted tail
                            {"fe80::g", false},
                        });
  // Six pairs joined by one kind of separator throughout. The last row has the right 17 characters
  // and five colons but uneven groups, so counting those is not enough.
  expect_cases(is_mac_address, {
                                   {"00:1A:2b:3C:4d:5E", true},
                                   {"00-1a-2b-3c-4d-5e", true},
                                   {"001a.2b3c.4d5e", false},
                                   {"00:1a-2b:3c:4d:5e", false},
                                   {"00:1a:2b:3c:4d", false},
                                   {"00:1a:2b:3c:4d:5g", false},
                                   {"0:1a:2b:3c:4d:5e0", false},
                               });
}

TEST(PiiDetectors, Date) {
  // The year may stand first or last and must lie between 1900 and 2100. With the year last,
  // either order of day and month will do: "31/12/1999" has no month 31 but passes as day first,
  // while "13/13/1999" fails both ways. The part with eleven digits must be refused and not wrap
  // round to a small number.
  expect_cases(is_date, {
                            {"2100-01-01", true},
                            {"2101-01-01", false},
                            {"1899-12-31", false},
                            {"1900-1-1", true},
                            {"31/12/1999", true},  // day first
                            {"12/31/1999", true},  // month first
                            {"13/13/1999", false},
                            {"1999-00-12", false},
                            {"1999-32-01", false},
                            {"1999-12-31 10:00", false},
                            {"1999-12/31", false},  // split at "-", so two parts
                            {"99-12-31", false},
                            {"1999--31", false},
                            {"1999-12-31-1", false},
                            {"1999-12-99999999999", false},  // past 32 bits
                            {"19991231", false},
                        });
}

TEST(PiiDetectors, PersonName) {
  // Up to four words, each starting with a capital unless it is a particle such as "van" or "de".
  // Hyphens, full stops and plain apostrophes are dropped first, so "-" leaves nothing and is
  // refused. Capitals count beyond ASCII: É and é differ in their second byte alone, so the
  // character must be decoded to tell them apart.
  expect_cases(is_person_name, {
                                   {"Ada Lovelace", true},
                                   {"Seán O'Brien", true},
                                   {"Anne-Marie Dubois", true},
                                   {"J. R. Tolkien", true},
                                   {"O\xE2\x80\x99" "Brien", false},  // a typographic apostrophe is not dropped
                                   {"ADA LOVELACE", true},
                                   {"ada lovelace", false},
                                   {"Ludwig van Beethoven", true},
                                   {"de la", true},
                                   {"Leonardo da Vinci della", true},
                                   {"R2D2 Droid", false},
                                   {"One Two Three Four Five", false},
                                   {"-", false},
                                   {"\xC3\x89mile Zola", true},          // É
                                   {"\xC3\xA9mile Zola", false},         // é
                                   {"\xCE\x9D\xCE\xB9\xCE\xBA\xCE\xBF\xCF\x82", true},  // Νικος
                                   {"  Ada   Lovelace ", true},
                                   {"", false},
                                   {std::string(61, 'A'), false},
                               });
  // "10 Downing" is ten bytes long, so it is not its length that refuses it. The last two rows
  // have a digit and three words and fail on length: 5 bytes is too short, 2 + 199 + 2 = 203 too
  // long.
  expect_cases(is_postal_address, {
                                      {"10 Downing Street", true},
                                      {"221B Baker Street, London", true},
                                      {"Downing Street London", false},  // no digit
                                      {"10 Downing", false},
                                      {"1 a b", false},  // under 8 bytes
                                      {"1 " + std::string(199, 'a') + " b", false},
                                  });
}

TEST(PiiDetectors, LongTextsAreRefused) {
  // A megabyte of separators is refused before it is split; the answer must still be no.
  const std::string dots(1 << 20, '.');
  const std::string colons(1 << 20, ':');
  // Two words that both start with a capital, so the length is what must refuse this one.
  const std::string spaced = std::string(1 << 20, 'A') + " B";
  // The list works because these functions share one signature. A new detector has to be added
  // here by hand to be covered.
  for (auto* test : {is_email, is_phone, is_credit_card, iban_valid, is_ssn, is_aadhaar, is_national_insurance,
                     is_ipv4, is_ipv6, is_mac_address, is_date, is_person_name, is_postal_address}) {
    EXPECT_FALSE(test(dots));
    EXPECT_FALSE(test(colons));
  }
  EXPECT_FALSE(is_person_name(spaced));
}

}  // namespace
}  // namespace zarnu::redact
