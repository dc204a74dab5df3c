/*
 * Checks how a highlighting rule decides whether a cell matches, and the number reading, fill
 * colours and JSON form that go with it. The "gt" and "lt" rows depend on the same money formats
 * that the number table covers, so a change to number reading can change which cells match. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "state/mark.hpp"

namespace zarnu::state {
namespace {

// Spaces, thousands commas and currency signs are dropped before the rest is read as a decimal, so
// "$1,234.50" becomes 1234.5. A result too small for a double becomes 0, but one too large is
// refused, as are the spellings of infinity and NaN that strtod would take.
TEST(Mark, AsNumberReadsMoneyAndRefusesWhatIsNotAFiniteDecimal) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {"$1,234.50", 1234.5},
      {"12 \xE2\x82\xAC", 12},
      {"\xC2\xA3"
       "7",
       7},
      {"1e3", 1000},
      {"-2.5E-1", -0.25},
      {"+4", 4},
      {".5", 0.5},
      {"5.", 5},
      {"\t1\xE2\x80\x83"
       "0\n",
       10},  // tab, em space and line feed dropped
      {"1e-400", 0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"(5)", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"n/a", std::nullopt},
      {"12%", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Exact comparison of doubles holds here because the expected values, such as 1234.5 and
    // -0.25, have exact binary forms.
    EXPECT_EQ(as_number(c.text), c.want);
  }
}

// "eq" trims and lower-cases both sides, while "has" lower-cases but keeps spaces, so " ar" is not
// found in "PARIS". An empty rule value matches nothing, not even an empty cell. Number rules are
// strict, and they fail when either side is not a number.
TEST(Mark, MatchesByKind) {
  struct Case {
    Mark rule;
    const char* cell;
    bool want;
  };
  const std::vector<Case> cases = {
      {{"c", "eq", " Paris ", "red", false}, "paris", true},
      {{"c", "eq", "paris", "red", false}, "\tPARIS\xE2\x80\x83", true},
      {{"c", "eq", "paris", "red", false}, "pari", false},
      {{"c", "eq", "\xC3\x89T\xC3\x89", "red", false}, "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ and été
      {{"c", "eq", "", "red", false}, "", false},
      {{"c", "has", "ar", "red", false}, "PARIS", true},
      {{"c", "has", " ar", "red", false}, "PARIS", false},  // no trimming
      {{"c", "has", "", "red", false}, "PARIS", false},
      {{"c", "has", "\xC3\x9F", "red", false}, "STRASSE", false},  // ß lower-cases to itself
      {{"c", "gt", "10", "red", false}, "$1,200", true},
      {{"c", "gt", "10", "red", false}, "10", false},
      {{"c", "gt", "100", "red", false}, "1,250", true},
      {{"c", "gt", "100", "red", false}, "n/a", false},
      {{"c", "lt", "10", "red", false}, "n/a", false},
      {{"c", "lt", "10", "red", false}, "9.99", true},
      {{"c", "lt", "10", "red", false}, "10", false},
      {{"c", "lt", "abc", "red", false}, "1", false},
      {{"c", "other", "10", "red", false}, "3", true},  // any other kind compares as less-than
      {{"c", "other", "10", "red", false}, "30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.kind + " " + c.rule.value + " / " + c.cell);
    EXPECT_EQ(c.rule.matches(c.cell), c.want);
  }
}

TEST(Mark, FillOfTones) {
  EXPECT_EQ(fill_of("warn"), 0xFDE68Au);
  EXPECT_EQ(fill_of("good"), 0xBBF7D0u);
  EXPECT_EQ(fill_of("teal"), 0x99F6E4u);
  EXPECT_EQ(fill_of("grey"), 0xD1D5DBu);
  // Tone names are case-sensitive, and any unknown one gets the same fill instead of an error.
  EXPECT_EQ(fill_of("Blue"), 0xFECACAu);
  EXPECT_EQ(fill_of("no such tone"), 0xFECACAu);
}

TEST(Mark, WrittenInMemberOrder) {
  json::Writer w;
  w.begin_array();
  // A quote and a line feed in the texts show that both column and value go through JSON escaping.
  write(w, Mark{"Ci\"ty", "eq", "Paris\n", "good", true});
  write(w, Mark{"A", "gt", "1", "red", false});
  w.end_array();
  EXPECT_EQ(w.text(), R"([{"col":"Ci\"ty","kind":"eq","value":"Paris\n","tone":"good","row":true},)"
                      R"({"col":"A","kind":"gt","value":"1","tone":"red","row":false}])");
  json::Writer empty;
  json::write(empty, std::vector<Mark>{});
  EXPECT_EQ(empty.text(), "[]");
}

}  // namespace
}  // namespace zarnu::state
