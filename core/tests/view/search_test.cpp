/*
 * Tests the two text searches over a table's cells: find_in, which steps from a given row to the
 * nearest row with a match, and search_in, which lists matching cells with a score. The tests
 * build a small in-memory table through database() and search its `data` view. Rows are named by
 * their __rid and columns by their place in the list handed to the search, so the expected numbers
 * depend on both. Containment, with and without case, is covered first, then the near matches that
 * the first search option switches on.
 */
#include "view/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support.hpp"

namespace zarnu::view {
namespace {

using view::test::database;

// The order matters: a hit's column number is an index into this list, so 0 means a and 1 means b.
const std::vector<std::string> AB = {"a", "b"};

// The row ids have gaps, so an answer that gave a row's ordinal instead of its __rid would differ:
// 'zabcz' stands in the fifth row but has id 12.
engine::Connection cells() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'apple', 'x'), (3, 'ABC', 'abc'), (7, NULL, 'O''Brien'), "
      "(10, '50%', 'abc'), (12, '500', 'zabcz'), (15, 'a_b\\c', ''), (20, 'xbx', 'a1b')) v(__rid, a, b)");
}

TEST(ViewFind, NextAndPreviousCell) {
  auto con = cells();
  struct Case {
    std::string needle;
    // The search starts beside this row and leaves the row itself out, so -1 takes in row 0 when
    // going forwards.
    std::int64_t from;
    bool backwards, case_sensitive;
    std::optional<FindHit> hit;
  };
  // The search does not wrap round: abc forwards from 12 finds nothing although rows 3 and 10 hold
  // it. The case with % from 10 would hit '500' in row 12 if the sign acted as a wildcard.
  const std::vector<Case> cases = {
      {"abc", 10, false, false, FindHit{12, 12, 1}},  // from itself is excluded
      {"abc", 10, true, false, FindHit{3, 3, 0}},     // the first matching column in the given order
      {"abc", 10, true, true, FindHit{3, 3, 1}},      // ABC does not hold abc with case
      {"abc", 12, false, false, std::nullopt},       {"50%", -1, false, false, FindHit{10, 10, 0}},  // not 500
      {"50%", 10, false, false, std::nullopt},       {"O'Brien", -1, false, false, FindHit{7, 7, 1}},
      {"_", -1, false, false, FindHit{15, 15, 0}},  // not a1b's one-character wildcard
      {"\\", -1, false, false, FindHit{15, 15, 0}},  {"%", 10, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle + " from " + std::to_string(c.from));
    auto hit = find_in(con, "data", "__rid", AB, c.needle, c.from, c.backwards, c.case_sensitive);
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ(*hit, c.hit);
  }
}

// Either an empty column list or an empty needle must give an empty success, not an error.
TEST(ViewFind, NothingToLookForRunsNoQuery) {
  auto con = cells();
  // A relation that does not exist would fail any query.
  for (const auto& [cols, needle] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{{{}, "abc"}, {AB, ""}}) {
    auto hit = find_in(con, "no_such", "__rid", cols, needle, -1, false, false);
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_FALSE(*hit);
    auto hits = search_in(con, "no_such", "__rid", cols, needle, {true, false}, 10);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_TRUE(hits->empty());
  }
  // With a column and a needle the same missing relation does fail, which proves that the
  // successes above came without a query.
  EXPECT_FALSE(find_in(con, "no_such", "__rid", AB, "a", -1, false, false));
  EXPECT_FALSE(search_in(con, "no_such", "__rid", AB, "a", {}, 10));
}

// Turns hits into tuples in a fixed order, by row, column, text and score, so that a test can
// compare the whole list where the order of the hits is not what it checks. The hits come in by
// value, so the caller's list keeps its order.
std::vector<std::tuple<std::uint64_t, std::size_t, std::string, double>> sorted(std::vector<SearchHit> hits) {
  std::vector<std::tuple<std::uint64_t, std::size_t, std::string, double>> out;
  for (auto& h : hits) out.emplace_back(h.pos, h.col, h.text, h.score);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ViewSearch, ContainmentListsEveryCellUpToTheLimit) {
  auto con = cells();
  auto hits = search_in(con, "data", "__rid", AB, "abc", {}, 100);
  ASSERT_TRUE(hits) << hits.error();
  using H = std::tuple<std::uint64_t, std::size_t, std::string, double>;
  EXPECT_EQ(sorted(*hits),
            (std::vector<H>{{3, 0, "ABC", 1.0}, {3, 1, "abc", 1.0}, {10, 1, "abc", 1.0}, {12, 1, "zabcz", 1.0}}));
  // The second option asks for matching case, which leaves one of the four cells: 'abc' and
  // 'zabcz' do not hold ABC.
  auto cased = search_in(con, "data", "__rid", AB, "ABC", {false, true}, 100);
  ASSERT_TRUE(cased) << cased.error();
  EXPECT_EQ(sorted(*cased), (std::vector<H>{{3, 0, "ABC", 1.0}}));
  // Four cells match but the limit is two. Only the count is checked, so the test does not fix
  // which two come back.
  auto two = search_in(con, "data", "__rid", AB, "abc", {}, 2);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->size(), 2u);
  auto quoted = search_in(con, "data", "__rid", AB, "O'Brien", {}, 10);
  ASSERT_TRUE(quoted) << quoted.error();
  EXPECT_EQ(sorted(*quoted), (std::vector<H>{{7, 1, "O'Brien", 1.0}}));
}

// The cell has 6 + 300 characters, so a cut at 200 leaves the needle and 194 times é. As é takes
// two bytes in UTF-8, a cut at 200 bytes would leave only 97 of them.
TEST(ViewSearch, CellsComeCutTo200Characters) {
  auto con = database("CREATE TABLE t AS SELECT 0::BIGINT AS __rid, 'needle' || repeat('é', 300) AS a");
  auto hits = search_in(con, "data", "__rid", std::vector<std::string>{"a"}, "needle", {}, 10);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(
      hits->front().text, "needle" + [] {
        std::string s;
        for (int i = 0; i < 194; ++i) s += "é";
        return s;
      }());
}

TEST(ViewSearch, FuzzyGatesThresholdAndOrder) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'Jonhson'), (1, 'Mr Jonhson, Esq'), (2, 'jonhsonxyz'), "
      "(3, 'jonhson7'), (4, 'johnson'), (5, 'ab124'), (6, 'x ab123 y'), (7, 'Jonsen'), (8, NULL), "
      "(9, 'İstanbol')) v(__rid, a)");
  const std::vector<std::string> a = {"a"};
  auto hits = search_in(con, "data", "__rid", a, "Johnson", {true, false}, 100);
  ASSERT_TRUE(hits) << hits.error();
  // Containment first, then near matches by falling score, ties by position; a word of 10 characters, a word
  // holding a digit and a far word are not compared or fall below 0.94.
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].pos, 4u);
  EXPECT_EQ((*hits)[0].score, 1.0);
  EXPECT_EQ((*hits)[1].pos, 0u);
  EXPECT_EQ((*hits)[2].pos, 1u);
  // Equal scores for 'Jonhson' and 'Mr Jonhson, Esq' show that the near word is scored and not the
  // whole cell, whose other words would pull the score down.
  EXPECT_EQ((*hits)[1].score, (*hits)[2].score);
  EXPECT_GE((*hits)[1].score, 0.94);
  EXPECT_LT((*hits)[1].score, 1.0);

  // Digits must agree: ab124 is not near ab123, a cell holding ab123 contains it.
  auto digits = search_in(con, "data", "__rid", a, "ab123", {true, false}, 100);
  ASSERT_TRUE(digits) << digits.error();
  ASSERT_EQ(digits->size(), 1u);
  EXPECT_EQ(digits->front().pos, 6u);
  EXPECT_EQ(digits->front().score, 1.0);

  // The needle is lowered as the engine lowers the cells.
  auto dotted = search_in(con, "data", "__rid", a, "İSTANBUL", {true, false}, 100);
  ASSERT_TRUE(dotted) << dotted.error();
  ASSERT_EQ(dotted->size(), 1u);
  // This is a near match and not containment, since the cell ends in bol and the needle in BUL.
  EXPECT_EQ(dotted->front().pos, 9u);

  // With case, Jonhson is near Johnson but johnson is neither contained nor as near.
  auto cased = search_in(con, "data", "__rid", a, "Johnson", {true, true}, 100);
  ASSERT_TRUE(cased) << cased.error();
  ASSERT_FALSE(cased->empty());
  // No cell holds Johnson in this exact case, so no hit may reach 1.0. The number of hits is left
  // open because row 4 may or may not pass the threshold.
  EXPECT_EQ(cased->front().pos, 0u);
  for (const auto& h : *cased) EXPECT_LT(h.score, 1.0);
}

}  // namespace
}  // namespace zarnu::view
