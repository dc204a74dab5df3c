// The groups of a column's values: tidy groups before close ones, their order and ties, the values left out, the
// cut to 1,000 groups; and the fast closeness search against a literal walk of every neighbourhood.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "similar/fingerprint.hpp"
#include "similar/group.hpp"
#include "similar/jaro_winkler.hpp"

namespace zarnu::similar {
namespace {

using Values = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(Group, TidyGroupsFirstThenCloseOnesByRows) {
  // Several pairs here just miss. Suite 100 and 101 differ in digits, as do the two High St
  // addresses (412 against 124). Catherine and Katherine start with different letters, Brant Co
  // and Brent Co score 0.93333, below 0.94, and Abcd and Abce have fewer than five characters. The
  // last three values have the highest counts but empty fingerprints, so they join nothing.
  const Values values = {
      {"Norvale Inc", 5},        {"NORVALE, Inc.", 3},   {"Norvale Corporation", 2}, {"Norvale Corp.", 2},
      {"Jonathan Pereira", 4},   {"Jonathon Pereira", 1}, {"London", 6},             {"Londn", 1},
      {"Suite 100", 2},          {"Suite 101", 2},        {"Catherine", 3},          {"Katherine", 3},
      {"Brant Co", 1},           {"Brent Co", 1},         {"Unit 4, 12 High St", 1}, {"12 High St, Unit 4", 1},
      {"Abcd", 1},               {"Abce", 1},             {"---", 9},                {"the and", 9},
      {"", 9},
  };
  // The close group of 7 rows comes after the tidy group of 4, because rows only order groups of
  // the same sort. Inside a group the larger count leads, and an equal count goes by bytes:
  // "Corp." precedes "Corporation" since a full stop sorts before "o".
  const std::vector<Group> expected = {
      {{{"Norvale Inc", 5}, {"NORVALE, Inc.", 3}}, 8, false},
      {{{"Norvale Corp.", 2}, {"Norvale Corporation", 2}}, 4, false},
      {{{"London", 6}, {"Londn", 1}}, 7, true},
      {{{"Jonathan Pereira", 4}, {"Jonathon Pereira", 1}}, 5, true},
  };
  EXPECT_EQ(group(values), expected);

  json::Writer w;
  write(w, group(values).front());
  EXPECT_EQ(w.text(), R"({"values":[{"value":"Norvale Inc","count":5},{"value":"NORVALE, Inc.","count":3}],"rows":8,"close":false})");
}

TEST(Group, ClosePairsChainAndTiesGoByText) {
  // The first is close to the second and the second to the third, not the first to the third.
  ASSERT_LT(jaro_winkler("abcdefgh", "abcdefxx"), 0.94);
  // ABCDEFGX is the link: it scores 0.95 against each of the other two, while those two reach only
  // 0.9 with each other.
  const Values values = {{"abcdefxx", 1}, {"abcdefgh", 1}, {"ABCDEFGX", 1}, {"zzzzzz", 2}, {"ZZZZZZ!", 1},
                         {"yyyyy", 1},    {"YYYYY.", 2}};
  // All three groups have 3 rows. The tidy ones are ordered by their leading value, with "YYYYY."
  // before "zzzzzz", and the close one still comes last.
  const std::vector<Group> expected = {
      {{{"YYYYY.", 2}, {"yyyyy", 1}}, 3, false},
      {{{"zzzzzz", 2}, {"ZZZZZZ!", 1}}, 3, false},
      {{{"ABCDEFGX", 1}, {"abcdefgh", 1}, {"abcdefxx", 1}}, 3, true},
  };
  EXPECT_EQ(group(values), expected);
}

TEST(Group, KeepsTheFirstThousandGroups) {
  Values values;
  // Each number makes its own tidy group of i + 1 rows, and different digits keep the groups
  // apart. Keeping 1,000 of 1,500 leaves i from 1500 down to 501, hence 1501 rows at the front and
  // 502 at the back.
  for (std::uint64_t i = 1; i <= 1500; ++i) {
    values.emplace_back("Item " + std::to_string(i), i);
    values.emplace_back("ITEM " + std::to_string(i) + ".", 1);
  }
  const std::vector<Group> groups = group(values);
  ASSERT_EQ(groups.size(), MOST_GROUPS);
  EXPECT_EQ(groups.front().rows, 1501u);
  EXPECT_EQ(groups.back().rows, 502u);
  EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rows > b.rows; }));
}

TEST(Group, AStoppedSearchGivesUp) {
  Values values;
  for (int i = 0; i < 5000; ++i) values.emplace_back("Name " + std::to_string(i), 1);
  std::atomic<bool> stop{true};
  EXPECT_TRUE(group(values, Watch{&stop, nullptr}).empty());
}

// Names of a few syllables with planted variants: other case, punctuation, swapped words, one letter changed,
// dropped or doubled, and numbers.
std::vector<std::string> generated(std::size_t n) {
  static const char* syllables[] = {"ka", "lo", "mer", "an", "tis", "ve", "ro", "den", "sa", "bel", "or", "ith"};
  // A fixed seed and a plain remainder give the same values on every platform; the standard
  // distributions may differ between libraries.
  std::mt19937 rng(76);
  auto pick = [&](std::size_t k) { return static_cast<std::size_t>(rng() % k); };
  auto word = [&] {
    std::string w;
    for (std::size_t s = 0, k = 2 + pick(3); s < k; ++s) w += syllables[pick(12)];
    return w;
  };
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < n) {
    std::string v = word() + " " + word();
    if (pick(4) == 0) v += " " + std::to_string(pick(30));
    // Picks 4 and 5 leave the value unchanged. The shortest value is two words of two syllables,
    // at least nine characters, so removing one never empties it.
    switch (pick(6)) {
      case 0: v[pick(v.size())] = static_cast<char>('a' + pick(26)); break;
      case 1: v.erase(pick(v.size()), 1); break;
      case 2: { const std::size_t at = pick(v.size()); v.insert(at, 1, v[at]); break; }
      case 3: v = "The " + v + ", Company"; break;
      default: break;
    }
    if (seen.insert(v).second) out.push_back(v);
  }
  return out;
}

TEST(Group, FastClosenessJoinsWhatALiteralWalkJoins) {
  std::vector<Key> keys;
  std::set<std::string> tidy;
  for (const std::string& v : generated(20000)) {
    std::string f = fingerprint(v), d = digits(v);
    // One key for each fingerprint and digits pair, since equal pairs are tidy groups already.
    // tidy_key must read both strings before they are moved into the key.
    if (!f.empty() && tidy.insert(tidy_key(f, d)).second) keys.push_back(make_key(std::move(f), std::move(d)));
  }
  std::sort(keys.begin(), keys.end(), search_less);

  std::vector<std::pair<std::size_t, std::size_t>> walked;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].length < 5) continue;
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      // Stopping here instead of skipping on is right only because search_less keeps equal digits
      // and first together with lengths rising. A key of length 8 is compared with lengths up to
      // 10.
      if (keys[j].digits != keys[i].digits || keys[j].first != keys[i].first || keys[j].length > keys[i].length + 2)
        break;
      if (keys[j].length >= 5 && jaro_winkler(keys[i].fingerprint, keys[j].fingerprint) >= 0.94)
        walked.emplace_back(i, j);
    }
  }
  // Guards against an empty success: with no close pairs, two empty lists would agree.
  ASSERT_GT(walked.size(), 100u) << "the generated values should hold close pairs";
  // The lists are compared in order, so close_pairs must return indexes into the sorted keys,
  // smaller first, in the order of this walk.
  EXPECT_EQ(close_pairs(keys), walked);
}

}  // namespace
}  // namespace zarnu::similar
