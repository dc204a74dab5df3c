/*
 * Checks how a column is judged to hold personal data, first from its heading alone and then from
 * its heading and sample values together. The heading checks give separate GDPR and HIPAA answers.
 * detect_named_column gives at most one kind, so its table is mostly about which kind wins, what
 * share of the values must match and when the heading has a say. The two vector helpers below
 * build sample lists with exact shares.
 */
#include "redact/column_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarnu::redact {

// Lets GoogleTest print a kind as its word when a check fails. It is found through the namespace
// of its argument, so it must stay outside the unnamed namespace below.
void PrintTo(PiiKind kind, std::ostream* out) {
  *out << pii_word(kind);
}

namespace {

std::vector<std::string> repeated(std::size_t n, const std::string& value) {
  return std::vector<std::string>(n, value);
}

// The left list is taken by value, so adding to phones or dates in a table row leaves the shared
// list as it was for the next row.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PiiColumnKind, NamesMatchInsideLongerWords) {
  struct Case {
    std::string name;
    bool gdpr, hipaa;
  };
  const Case cases[] = {
      {"filename", true, true},      // "name"
      {"Description", true, true},   // "ip"
      {"shipping", true, true},      // "ip"
      {"Hotel", true, true},         // "tel"
      {"E-Mail Address", true, true},
      {"EMAILADDRESS", true, true},
      {"MRN", false, true},
      {"Fax", false, true},
      {"Beneficiary", false, true},
      {"IBAN", true, false},
      {"Passport no.", true, false},
      {"Date_of_Birth", true, true},
      {"Amount", false, false},
      {"Quantity", false, false},
      {"#$%_-", false, false},  // nothing left to match
      {"", false, false},
  };
  // The two answers are checked apart because the lists differ: "MRN" counts for HIPAA alone,
  // "IBAN" for GDPR alone.
  for (const auto& c : cases) {
    EXPECT_EQ(is_gdpr_column(c.name), c.gdpr) << c.name;
    EXPECT_EQ(is_hipaa_column(c.name), c.hipaa) << c.name;
  }
  // The same function as the text module's, under the name these tests read it by.
  EXPECT_EQ(normalise("E-Mail Address"), "emailaddress");
  // Comparing addresses rather than results makes a second copy of the function fail here, even
  // one that behaves the same today.
  EXPECT_EQ(&redact::normalise, &text::normalise);
}

TEST(PiiColumnKind, DecisionRules) {
  const auto phones = repeated(199, "202-555-0143");
  // Nine dates in ten values is exactly the 90% needed. The row that adds "n/a" makes it 9 of 11,
  // about 82%, and the kind is lost.
  const std::vector<std::string> dates = repeated(9, "1980-04-12") + repeated(1, "unknown");
  // A single word is weak evidence: these values give person_name under "Name" but nothing under
  // "Contact".
  const std::vector<std::string> one_word_names = {"Alice", "Bob", "Carol", "Dave"};
  // Two words are enough without help from the heading, yet a heading with "Product" in it still
  // rules a person out.
  const std::vector<std::string> full_names = {"Ada Lovelace", "Alan Turing", "Grace Hopper"};
  struct Case {
    std::string what, name;
    std::vector<std::string> samples;
    std::optional<PiiKind> kind;
  };
  // The rows fix three things that are easy to break. E-mail, SSN and IBAN win on a single value,
  // before any share is counted. Other kinds need 90% of the values that are not blank: 9 phones,
  // one "x" and 50 blanks count as 9 of 10, not 9 of 60. IPv4 and IPv6 values add up to one share,
  // so 5 + 4 of 10 is enough.
  const std::vector<Case> cases = {
      {"one e-mail among 200 values wins", "Value", phones + repeated(1, "ada@example.com"), PiiKind::email},
      {"exactly 90% phones", "Value", repeated(90, "202-555-0143") + repeated(10, "x"), PiiKind::phone},
      {"89% phones", "Value", repeated(89, "202-555-0143") + repeated(11, "x"), std::nullopt},
      {"blanks do not count", "Value", repeated(9, "+44 20 7946 0018") + repeated(1, "x") + repeated(50, " "),
       PiiKind::phone},
      {"ssn comes before credit_card", "Value", {"4111 1111 1111 1111", "123-45-6789", "x"}, PiiKind::ssn},
      {"iban before credit_card", "Value", {"4111 1111 1111 1111", "GB82 WEST 1234 5698 7654 32"}, PiiKind::iban},
      {"an IBAN needs plain spaces", "Value", {"GB82\tWEST12345698765432", "x"}, std::nullopt},
      {"Contact with one-word values", "Contact", one_word_names, std::nullopt},
      {"Name with one-word values", "Name", one_word_names, PiiKind::person_name},
      {"two words need no name word", "Guest", full_names, PiiKind::person_name},
      {"Product never gives person_name", "Product", full_names, std::nullopt},
      {"Product name neither", "Product name", full_names, std::nullopt},
      {"plain dates are no personal data", "Order date", dates, std::nullopt},
      {"DOB", "DOB", dates, PiiKind::date_of_birth},
      {"Date of birth", "Date of birth", dates, PiiKind::date_of_birth},
      {"Date of birth under 90%", "Date of birth", dates + repeated(1, "n/a"), std::nullopt},
      {"Admission date", "Admission date", dates, PiiKind::health_date},
      {"both date names: birth first", "Birthday or admission", dates, PiiKind::date_of_birth},
      {"addresses", "Where", repeated(10, "10 Downing Street"), PiiKind::postal_address},
      {"addresses with names", "Value", repeated(9, "221B Baker Street") + repeated(1, "Ada Lovelace"),
       PiiKind::postal_address},
      {"network addresses", "Seen from", repeated(5, "10.0.0.1") + repeated(4, "::1") + repeated(1, "x"),
       PiiKind::ip_address},
      {"device addresses", "Device", repeated(10, "00:1a:2b:3c:4d:5e"), PiiKind::mac_address},
      {"providers", "Provider", repeated(10, "1234567893"), PiiKind::npi},
      {"securities", "Security", repeated(10, "US0378331005"), PiiKind::isin},
      {"cusips", "Security", repeated(10, "037833100"), PiiKind::cusip},
      {"aadhaar", "Value", repeated(10, "2341 2341 2346"), PiiKind::aadhaar},
      {"national insurance", "Value", repeated(10, "AB 12 34 56 C"), PiiKind::national_insurance},
      {"nothing personal", "Amount", {"12.50", "3", "7"}, std::nullopt},
      {"no samples", "Email", {}, std::nullopt},
      {"blanks only", "Email", {"", "  ", "\t", "\xC2\xA0"}, std::nullopt},
  };
  // Several rows share the heading "Value", so a failure prints the row's description instead.
  for (const auto& c : cases) {
    EXPECT_EQ(detect_named_column(c.name, c.samples), c.kind) << c.what;
  }
}

}  // namespace
}  // namespace zarnu::redact
