#include "compliance/identifiers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnu::compliance {
namespace {

struct Case {
  std::string text;
  bool valid;
};

// Every digit of a valid identifier changed to each other digit: the check must catch it.
void expect_each_changed_digit_refused(const std::string& valid, bool (*test)(std::string_view)) {
  ASSERT_TRUE(test(valid)) << valid;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] < '0' || valid[i] > '9') continue;
    for (char d = '0'; d <= '9'; ++d) {
      if (d == valid[i]) continue;
      std::string changed = valid;
      changed[i] = d;
      EXPECT_FALSE(test(changed)) << changed;
    }
  }
}

TEST(PiiIdentifiers, LuhnSumCountsTheAddend) {
  const std::vector<std::uint8_t> card = {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(luhn_sum(card, 0));
  EXPECT_FALSE(luhn_sum(card, 24));
  EXPECT_TRUE(luhn_sum({}, 0));
  EXPECT_TRUE(luhn_sum({}, 30));
  EXPECT_FALSE(luhn_sum({}, 24));
  // From the right: 1 as it is, 9 doubled to 18 and counted 9, 10 in all; the rightmost is never doubled.
  EXPECT_TRUE(luhn_sum(std::vector<std::uint8_t>{9, 1}, 0));
  EXPECT_FALSE(luhn_sum(std::vector<std::uint8_t>{1, 9}, 0));
  // A huge addend counts by its remainder.
  EXPECT_TRUE(luhn_sum(card, 18446744073709551610ull));
}

TEST(PiiIdentifiers, Npi) {
  const Case cases[] = {
      {"1234567893", true},     // the standard's own example
      {" 1234567893\t", true},  // white space at either end
      {"2234567891", true},
      {"1234567890", false},    // wrong check digit
      {"3234567893", false},    // must start 1 or 2
      {"123456789", false},
      {"12345678933", false},
      {"123456789a", false},
      {"80840123456789", false},  // the prefix written out is no NPI
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_npi(c.text), c.valid) << c.text;
  expect_each_changed_digit_refused("1234567893", is_npi);
}

TEST(PiiIdentifiers, Isin) {
  const Case cases[] = {
      {"US0378331005", true},  // Apple's, with its CUSIP inside
      {"us0378331005", true},  // lower case
      {"GB0002634946", true},
      {"AU0000XVGZA3", true},  // letters inside
      {"US0378331006", false},
      {"U10378331005", false},  // country code of two letters
      {"US037833100X", false},  // last is a digit
      {"US03783310-5", false},
      {"US037833100", false},
      {" US0378331005 ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_isin(c.text), c.valid) << c.text;
  expect_each_changed_digit_refused("US0378331005", is_isin);
}

TEST(PiiIdentifiers, Cusip) {
  const Case cases[] = {
      {"037833100", true},  // Apple
      {"38259P508", true},  // Google, a letter inside
      {"38259p508", true},  // in lower case
      {"594918104", true},  // Microsoft
      {"037833101", false},
      {"03783310A", false},  // the check is a digit
      {"0378331000", false},
      {"03783-100", false},
      {"*@#*@#*@0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cusip(c.text), c.valid) << c.text;
  expect_each_changed_digit_refused("037833100", is_cusip);

  // "*", "@" and "#" are worth 36, 37 and 38: the check digit that makes each pass is found by trying all ten.
  for (const std::string stem : {"AB*CD@E#", "1234567*", "@@@@@@@@"}) {
    int passing = 0;
    for (char d = '0'; d <= '9'; ++d) passing += is_cusip(stem + d);
    EXPECT_EQ(passing, 1) << stem;
  }
  // Worked by hand: values 36 37 38 0 0 0 0 0, doubled at 2: 36, 74, 38 → 3+6 + 7+4 + 3+8 = 31 → 9.
  EXPECT_TRUE(is_cusip("*@#000009"));
  EXPECT_FALSE(is_cusip("*@#000008"));
}

}  // namespace
}  // namespace zarnu::compliance
