/*
 * Pins the phrases that stored codes become in labels: capitalising a first letter, wording a
 * cleaning step, a colour, a rule, a filter or a mask, and listing filter values. Each function is
 * checked alone as a plain mapping from input to text, with no state between calls. Codes are
 * compared exactly, so an unknown or wrongly cased one lands on a fallback phrase instead of an
 * error.
 */
#include "state/label_words.hpp"

#include <gtest/gtest.h>

namespace zarnu::state {
namespace {

TEST(LabelWords, UpperFirstUsesFullUnicodeMapping) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"trimmed the spaces from", "Trimmed the spaces from"},
      {"", ""},
      {"Made", "Made"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // é -> É, only the first
      {"\xC3\x9F"
       "e",
       "SSe"},                                   // ß grows to SS
      {"\xC7\x86x", "\xC7\x84x"},                // ǆ -> Ǆ (upper, not title)
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\xB2"},  // αβ -> Αβ
      {"1abc", "1abc"},
      {"\xFF"
       "abc",
       "\xFF"
       "abc"},  // not UTF-8: unchanged
  };
  // The input is streamed after the check because a failure inside a loop would otherwise not say
  // which row broke.
  for (const auto& c : cases) EXPECT_EQ(upper_first(c.text), c.want) << c.text;
}

TEST(LabelWords, CleanColourRuleFilterAndMaskWords) {
  EXPECT_EQ(clean_word("trim"), "trimmed the spaces from");
  EXPECT_EQ(clean_word("upper"), "made UPPER CASE");
  EXPECT_EQ(clean_word("lower"), "made lower case");
  EXPECT_EQ(clean_word("title"), "made Title Case");
  EXPECT_EQ(clean_word("price"), "read the money values in");
  EXPECT_EQ(clean_word("currency"), "read the money values in");
  EXPECT_EQ(clean_word("email"), "normalized email addresses in");
  EXPECT_EQ(clean_word("ip"), "cleaned IP addresses in");
  // Title case is the fallback: "Trim" with a capital is not "trim", so it gets the same words as
  // "title".
  EXPECT_EQ(clean_word("Trim"), "made Title Case");

  EXPECT_EQ(colour_of("good"), "green");
  EXPECT_EQ(colour_of("warn"), "yellow");
  for (const char* own : {"orange", "yellow", "green", "teal", "blue", "purple", "pink", "brown", "grey"}) {
    EXPECT_EQ(colour_of(own), own);
  }
  // "red" is both a colour of its own and the fallback, so it sits among the unknown names; "gray"
  // falls back because only "grey" is known.
  for (const char* other : {"red", "", "Blue", "gray", "bad"}) EXPECT_EQ(colour_of(other), "red") << other;

  EXPECT_EQ(rule_words("gt", "100"), "is above 100");
  EXPECT_EQ(rule_words("lt", "5"), "is below 5");
  EXPECT_EQ(rule_words("eq", "x"), "is \"x\"");
  EXPECT_EQ(rule_words("has", "ar"), "contains \"ar\"");
  // A rule kind that is not recognised reads as "contains", and "GT" in capitals counts as such.
  EXPECT_EQ(rule_words("GT", "1"), "contains \"1\"");

  const struct {
    const char* kind;
    const char* words;
  } kinds[] = {{"equals", "is"},         {"not_equals", "is not"}, {"not_contains", "does not contain"},
               {"gt", "is above"},       {"lt", "is below"},       {"one_of", "is one of"},
               {"contains", "contains"}, {"Equals", "contains"}};
  for (const auto& k : kinds) EXPECT_EQ(filter_words(k.kind), k.words) << k.kind;

  const struct {
    const char* mode;
    const char* words;
  } masks[] = {{"year", "keeping the year"},
               {"hash", "scrambled beyond recovery"},
               {"zip3", "truncated to 3-digit ZIP prefix"},
               {"email", "keeping the domain"},
               {"last4", "keeping the last 4"},
               {"first", "keeping the first letter"},
               {"shift", "shifted deterministically by 14 days"},
               {"network", "keeping the network"},
               {"initials", "keeping initials"},
               {"age_bracket", "grouped into 10-year age bands"},
               {"full", "hidden completely"},
               {"Year", "hidden completely"},
               {"", "hidden completely"}};
  for (const auto& m : masks) EXPECT_EQ(mask_words(m.mode), m.words) << m.mode;
}

// The values of "one_of" arrive in one string, split at byte 1. Three are listed in full, while
// four become the first two and a count: Paris, Rome, an empty one and Oslo give "Paris, Rome and
// 2 more". An empty part still counts and shows as "(blank)". Other kinds pass the value through
// untouched, separator included. Literals are broken after \x01 where a hex digit follows, since
// "\x01a" would be read as the single byte 0x1A.
TEST(LabelWords, OneOfValuesAreListedShort) {
  const struct {
    const char* kind;
    std::string value;
    const char* want;
  } cases[] = {
      {"one_of", std::string("Paris\x01Rome\x01\x01Oslo"), "Paris, Rome and 2 more"},
      {"one_of", std::string("Paris\x01", 6), "Paris, (blank)"},
      {"one_of",
       std::string("\x01"
                   "a\x01"
                   "b",
                   4),
       "(blank), a, b"},
      {"one_of", "Paris", "Paris"},
      {"one_of", "", "(blank)"},
      {"equals",
       std::string("a\x01"
                   "b"),
       "a\x01"
       "b"},
      {"contains", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_value_words(c.kind, c.value), c.want) << c.value;
}

}  // namespace
}  // namespace zarnu::state
