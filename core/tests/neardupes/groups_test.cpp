// Rows taken to be one record: row keys, which sets are reported and in what order, how a group is listed, the
// cut to 500 groups, the comparison budget, and the bounded close search against plain scoring.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "neardupes/groups.hpp"
#include "neardupes/tidy.hpp"

namespace zarnu::neardupes {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// Rows with rid 100 + i and pos 10 * i, so that neither is mistaken for the read index.
std::vector<Row> rows_of(const Cells& cells) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < cells.size(); ++i) rows.push_back(Row{100 + i, 10 * i, cells[i]});
  return rows;
}

// A group as (close, every rid in view order).
struct Seen {
  // True when a group needed the close search; false when its rows already share one tidied key.
  bool close = false;
  // The kept rid comes first, followed by the rids to remove, so the order of the list is compared
  // as well as its contents.
  std::vector<std::uint64_t> rids;
  bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints something like
// "close[100 101 ]" instead of raw bytes.
void PrintTo(const Seen& s, std::ostream* out) {
  *out << (s.close ? "close[" : "tidy[");
  for (auto r : s.rids) *out << r << ' ';
  *out << ']';
}

// Reduces a result to what the table tests compare. The listed rows, the hidden count and the
// totals are dropped here, so they need checks of their own, as in the two tests that follow the
// table.
std::vector<Seen> seen(const Found& found) {
  std::vector<Seen> out;
  for (const Group& g : found.groups) {
    Seen s{g.close, {g.kept.rid}};
    s.rids.insert(s.rids.end(), g.remove.begin(), g.remove.end());
    out.push_back(s);
  }
  return out;
}

// Pins the exact bytes of a row key: both the tidied words and the digits of each cell take part
// in it.
TEST(NearDupesKey, CellsTidiedAndJoined) {
  const std::vector<std::string> cells = {"NORVALE, Inc.", "Unit 4, 12 High St", ""};
  // In "Unit 4, 12 High St" the words are lowercased and sorted, giving "12 4 high st unit", while
  // the digits keep their reading order: 4 then 12 gives "412".
  const Facts facts = tidy(cells);
  EXPECT_EQ(facts.prints, (std::vector<std::string>{"inc norvale", "12 4 high st unit", ""}));
  EXPECT_EQ(facts.digits, (std::vector<std::string>{"", "412", ""}));
  using namespace std::string_literals;
  // Within a cell, \0 parts words from digits; \x01 stands between cells and not after the last.
  // The s suffix keeps the text from ending at the first \0. The literal is split before 412
  // because "\0412" would be read as the octal escape \041 followed by a 2.
  EXPECT_EQ(key_of(facts), "inc norvale\0\x01"s + "12 4 high st unit\0" "412\x01\0"s);
  // The words may move, the digits may not.
  EXPECT_EQ(key_of(tidy(std::vector<std::string>{"Norvale Inc", "unit 4 HIGH ST, 12", ""})), key_of(facts));
  // The sorted words are the same as before, but the digits now read 12 then 4, "124" against
  // "412", so the keys must differ.
  EXPECT_NE(key_of(tidy(std::vector<std::string>{"Norvale Inc", "12 High St, Unit 4", ""})), key_of(facts));
}

TEST(NearDupesGroups, WhichSetsAreReported) {
  struct Case {
    const char* name;
    Cells cells;
    // Passed on to find_groups: false groups by tidied key alone, true also joins rows whose cells
    // are nearly alike.
    bool closely;
    std::vector<Seen> expected;
  };
  // Expected rids are 100 plus the row's place, so {100, 102} means the first and third rows. In
  // the last case the three Cato rows precede the two Alba rows by size, and the three Pereira
  // rows come last although they outnumber Alba, because their group is close. Two of those three
  // share a tidied key, yet one misspelt member makes the whole group close.
  const std::vector<Case> cases = {
      {"spellings of one record", {{"Norvale Inc", "2021-03-04"}, {"x", "1"}, {"NORVALE, Inc.", "2021/03/04"}}, false,
       {{false, {100, 102}}}},
      {"exact repeats alone", {{"Norvale Inc", "5"}, {"Norvale Inc", "5"}}, false, {}},
      {"one differing row keeps the repeats", {{"Norvale Inc", "5"}, {"Norvale Inc", "5"}, {"NORVALE, Inc.", "5"}}, false,
       {{false, {100, 101, 102}}}},
      {"blank rows never group", {{"", ""}, {"---", "  "}, {"the and", "."}}, false, {}},
      {"a blank cell is still part of the key", {{"", "Norvale Inc"}, {"", "norvale inc"}, {"x", "norvale inc"}}, false,
       {{false, {100, 101}}}},
      {"typos only when looking closely", {{"Jonathan Pereira", "7"}, {"Jonathon Pereira", "7"}}, false, {}},
      {"typos joined closely", {{"Jonathan Pereira", "7"}, {"Jonathon Pereira", "7"}}, true, {{true, {100, 101}}}},
      {"digits that differ never join",
       {{"Jonathan Pereira", "12 High St"}, {"Jonathon Pereira", "14 High St"}, {"Jonathan Pereira", "12 High St."}},
       true,
       {{false, {100, 102}}}},
      {"every cell must be close",
       {{"Jonathan Pereira", "Brant Co"}, {"Jonathon Pereira", "Brent Co"}}, true, {}},
      {"joins chain", {{"Londonderry"}, {"Londonderri"}, {"Londondery"}, {"Londnderi"}}, true,
       {{true, {100, 101, 102, 103}}}},
      {"tidy before close, then size, then first read",
       {{"Jonathan Pereira"}, {"Alba"}, {"Jonathon Pereira"}, {"Jonathan  Pereira"}, {"alba"}, {"Cato"}, {"cato!"},
        {"CATO"}},
       true,
       {{false, {105, 106, 107}}, {false, {101, 104}}, {true, {100, 102, 103}}}},
  };
  for (const Case& c : cases) {
    auto found = find_groups(rows_of(c.cells), c.closely);
    // The streamed message is evaluated only on failure, so error() is read only when there is
    // one. ASSERT also ends the test before the result is dereferenced.
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(seen(*found), c.expected) << c.name;
  }
}

TEST(NearDupesGroups, ListsEightRowsAndRemovesAllButTheFirst) {
  Cells cells;
  // Two raw spellings alternate, because ten identical rows would count as exact repeats and give
  // no group at all. Both tidy to the same key, so all ten rows land in one group.
  for (int i = 0; i < 10; ++i) cells.push_back({i % 2 ? "Norvale Inc" : "NORVALE, INC", "ok"});
  auto found = find_groups(rows_of(cells), false);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->groups.size(), 1u);
  const Group& g = found->groups[0];
  EXPECT_EQ(g.kept, (Row{100, 0, {"NORVALE, INC", "ok"}}));
  // Eight rows are listed: the kept one and seven others. Of ten rows that leaves two hidden, but
  // the removal list still names all nine, including the hidden 108 and 109.
  ASSERT_EQ(g.others.size(), 7u);
  EXPECT_EQ(g.others.back(), (Row{107, 70, {"Norvale Inc", "ok"}}));
  EXPECT_EQ(g.hidden, 2u);
  EXPECT_EQ(g.remove, (std::vector<std::uint64_t>{101, 102, 103, 104, 105, 106, 107, 108, 109}));
  EXPECT_EQ(found->total_groups, 1u);
  // Counts the rows that would go, not the members: ten rows less the one kept.
  EXPECT_EQ(found->total_rows, 9u);

  // The whole JSON text is compared, so renaming or reordering a field fails here, and empty lists
  // must be written as [] and not left out.
  json::Writer w;
  write(w, Found{{Group{false, Row{1, 2, {"a"}}, {}, 0, {}}}, 1, 0});
  EXPECT_EQ(w.text(),
            R"({"groups":[{"close":false,"kept":{"rid":1,"pos":2,"values":["a"]},"others":[],"hidden":0,"remove":[]}],)"
            R"("total_groups":1,"total_rows":0})");
}

TEST(NearDupesGroups, TotalsCountEveryGroupBeforeTheCut) {
  Cells cells;
  // 600 groups: the first 100 of three rows, the rest of two.
  for (int g = 0; g < 600; ++g) {
    const std::string name = "Firm " + std::to_string(g);
    cells.push_back({name});
    cells.push_back({name + "."});
    // Three spellings of one firm, such as "Firm 7", "Firm 7." and "firm, 7", tidy alike; the
    // number keeps the firms apart.
    if (g < 100) cells.push_back({"firm, " + std::to_string(g)});
  }
  auto found = find_groups(rows_of(cells), false);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->groups.size(), MOST_GROUPS);
  EXPECT_EQ(found->total_groups, 600u);
  // Each group of three gives up two rows and each of the 500 pairs gives up one: 200 + 500 = 700,
  // including the 100 groups that are not returned.
  EXPECT_EQ(found->total_rows, 100u * 2 + 500u);
  EXPECT_EQ(found->groups[0].kept.values[0], "Firm 0");
  EXPECT_EQ(found->groups[99].remove.size(), 2u);
  EXPECT_EQ(found->groups[100].remove.size(), 1u);
  // Larger groups sort first and ties keep reading order, so the cut falls after firm 499 and
  // drops firms 500 to 599.
  EXPECT_EQ(found->groups.back().kept.values[0], "Firm 499");
}

// Blocks of tuples alike in digits, first character and length, each pair of a block inside the window: C(n, 2)
// pairs per block. Four-letter names are never scored, so only the count is at stake.
std::vector<Row> blocks(const std::vector<std::size_t>& sizes) {
  Cells cells;
  for (std::size_t b = 0; b < sizes.size(); ++b) {
    for (std::size_t i = 0; i < sizes[b]; ++i) {
      std::string name = "a";
      // Writes i in base 26, lowest digit first: i = 27 gives b, b, a and so "abba". Three letters
      // allow 17,576 distinct names, which covers the largest block of 6,325 without repeats.
      for (std::size_t k = 0, n = i; k < 3; ++k, n /= 26) name += static_cast<char>('a' + n % 26);
      // The block number is the digits of the second cell, so tuples of different blocks are not
      // paired with each other.
      cells.push_back({name, std::to_string(b)});
    }
  }
  return rows_of(cells);
}

TEST(NearDupesGroups, BudgetRefusedAtItsFirstPairOver) {
  // 19,999,650 + 325 + 21 + 3 + 1 = 20,000,000 pairs.
  const std::vector<std::size_t> exact = {6325, 26, 7, 3, 2};
  auto at_budget = find_groups(blocks(exact), true);
  ASSERT_TRUE(at_budget) << at_budget.error();
  EXPECT_EQ(at_budget->total_groups, 0u);

  std::vector<std::size_t> over = exact;
  // A further block of two adds exactly one pair, for 20,000,001, the smallest total that must be
  // refused.
  over.push_back(2);
  auto refused = find_groups(blocks(over), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), TOO_MANY_PAIRS);
  EXPECT_EQ(refused.error().kind, Failure::Kind::too_large);
  // Without looking closely nothing is compared.
  EXPECT_TRUE(find_groups(blocks(over), false));
}

TEST(NearDupesGroups, WindowIsTwiceTheColumnCount) {
  struct Case {
    const char* name;
    Cells cells;
    // Pairs that fall inside the length window, whether or not their text would then score as
    // close.
    std::uint64_t pairs;
  };
  // One column allows a length gap of 2: 5-6, 5-7, 6-7, 6-8 and 7-8 make five pairs. Two columns
  // allow 4, so five lengths in a row all pair up, C(5, 2) = 10. A sixth length adds a gap of 5,
  // which is left out: 15 - 1 = 14.
  const std::vector<Case> cases = {
      // Lengths 5 to 8 of one block: each with those at most 2 longer. Another first letter, other digits and
      // a longer blank-first key stand apart.
      {"one column", {{"abcde"}, {"abcdef"}, {"abcdefg"}, {"abcdefgh"}, {"bcdefg"}, {"abcde 1"}}, 5},
      {"two columns", {{"abcde", "x"}, {"abcdef", "x"}, {"abcdefg", "x"}, {"abcdefgh", "x"}, {"abcdefghi", "x"}}, 10},
      {"two columns, one too long",
       {{"abcde", "x"}, {"abcdef", "x"}, {"abcdefg", "x"}, {"abcdefgh", "x"}, {"abcdefghi", "x"}, {"abcdefghij", "x"}},
       14},
      {"a blank cell first", {{"", "abcde"}, {"", "abcdef"}, {"abcde", ""}}, 1},
  };
  for (const Case& c : cases) {
    auto tuples = tuples_of(rows_of(c.cells));
    ASSERT_TRUE(tuples) << c.name;
    EXPECT_EQ(window_pairs(*tuples), c.pairs) << c.name;
  }
}

TEST(NearDupesGroups, BoundAndPlainScoringJoinTheSameTuples) {
  // The fixed seed lets a failure be repeated with the same rows on the next run of the same
  // build.
  std::mt19937 random(7);
  const std::vector<std::string> firsts = {"Jonathan", "Catherine", "Margaret", "Elizabeth", "Alexander", "Benedict"};
  const std::vector<std::string> lasts = {"Pereira", "Okonkwo", "Lindqvist", "Fairweather", "Montgomery"};
  Cells cells;
  for (int i = 0; i < 3000; ++i) {
    std::string name = firsts[random() % firsts.size()] + " " + lasts[random() % lasts.size()];
    std::string town = std::string("Town ") + static_cast<char>('A' + random() % 3) + "ville";
    // A typo: one letter changed, dropped or doubled.
    for (std::string* s : {&name, &town}) {
      // Starts at 1 so the first character survives: tuples are only compared within the same
      // first character, and a typo there would part the rows. The largest result is the last
      // valid index.
      const std::size_t at = 1 + random() % (s->size() - 1);
      // Cases 0 to 2 edit the text and 3 leaves it as it is, so unspoilt spellings stay in the
      // mix. A town left whole lets a row differ in its name alone.
      switch (random() % 4) {
        case 0: (*s)[at] = static_cast<char>('a' + random() % 26); break;
        case 1: s->erase(at, 1); break;
        case 2: s->insert(at, 1, (*s)[at]); break;
        default: break;
      }
    }
    cells.push_back({name, town});
  }
  auto tuples = tuples_of(rows_of(cells));
  ASSERT_TRUE(tuples);
  // Both calls search the same tuples and differ only in the scoring, so a difference in the
  // result comes from the bound.
  auto bound = close_pairs(*tuples, Scoring::bound);
  auto plain = close_pairs(*tuples, Scoring::literal);
  ASSERT_TRUE(bound && plain);
  // Two empty results would be equal too; this makes sure the comparison has many joined pairs
  // behind it.
  EXPECT_GT(bound->size(), 1000u);
  EXPECT_EQ(*bound, *plain);
}

TEST(NearDupesGroups, StoppedSearchAnswersCancelled) {
  // Set before the search starts, so the outcome does not depend on timing. The two rows would
  // otherwise form a group, which makes the cancelled answer distinct from an ordinary result.
  std::atomic<bool> stop{true};
  auto found = find_groups(rows_of({{"Norvale Inc"}, {"NORVALE, Inc."}}), true, similar::Watch{&stop, nullptr});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, Failure::Kind::cancelled);
}

}  // namespace
}  // namespace zarnu::neardupes
