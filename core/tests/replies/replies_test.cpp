/*
 * Checks the functions that shape results before they are sent: how many values or hits go out,
 * which come first, and which cells are left out, edited or starred. Caps are tried at the limit
 * and just past it, because a reply also has to say whether something was cut off. The inputs are
 * plain vectors and a View, so no database is needed.
 */
#include "replies/replies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnu::replies {
namespace {

TEST(Replies, ValuesLimitDefaultsAndClamps) {
  struct Case {
    std::optional<std::size_t> asked;
    std::size_t limit;
  };
  // With nothing asked the limit is 1000; a number is held between 1 and 10,000. The last case is
  // the largest size_t, what -1 turns into when made unsigned.
  for (const Case& c : {Case{std::nullopt, 1000}, Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{10'000, 10'000},
                        Case{10'001, 10'000}, Case{std::size_t(-1), 10'000}})
    EXPECT_EQ(values_limit(c.asked), c.limit) << c.asked.value_or(0);
}

TEST(Replies, ColumnValuesTruncatedOnlyWhenMoreCameThanTheLimit) {
  auto groups = [](std::size_t n) {
    std::vector<GroupOut> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(GroupOut{"k" + std::to_string(i), 10 - i, std::nullopt});
    return out;
  };
  ColumnValuesOut three = column_values_out(groups(3), 3);
  EXPECT_FALSE(three.truncated);
  EXPECT_EQ(three.values.size(), 3u);
  // The fourth group is the only sign that more exist, so a caller has to read at least one group
  // beyond the limit.
  ColumnValuesOut four = column_values_out(groups(4), 3);
  EXPECT_TRUE(four.truncated);
  ASSERT_EQ(four.values.size(), 3u);
  EXPECT_EQ(four.values.back().key, "k2");  // the first ones kept, in the order read
  EXPECT_EQ(to_text(column_values_out({GroupOut{"", 2, std::nullopt}}, 5)),
            R"({"values":[{"key":"","count":2,"value":null}],"truncated":false})");
}

TEST(Replies, SearchHitsExactFirstInFoundOrderCappedAt200) {
  const std::vector<std::string> columns{"name", "city"};
  std::vector<Found> found;
  // Close and exact hits interleaved: 150 of each.
  for (std::uint64_t i = 0; i < 300; ++i) found.push_back(Found{i, i % 2, "t" + std::to_string(i), i % 2 ? 1.0 : 0.5});
  SearchFile file = search_file_out(3, "a.csv", columns, found);
  EXPECT_TRUE(file.capped);
  ASSERT_EQ(file.hits.size(), 200u);
  // The exact hits are those at odd positions, so hit 0 is position 1 and hit 149 is position 299,
  // all in the second column.
  for (std::size_t i = 0; i < 150; ++i) {
    EXPECT_TRUE(file.hits[i].exact);
    EXPECT_EQ(file.hits[i].pos, 2 * i + 1);
    EXPECT_EQ(file.hits[i].column, "city");
  }
  // Fifty places are left for close hits, which take the first even positions, 0 to 98.
  for (std::size_t i = 150; i < 200; ++i) {
    EXPECT_FALSE(file.hits[i].exact);
    EXPECT_EQ(file.hits[i].pos, 2 * (i - 150));
  }

  // Exactly 200 is not capped; a score above 1 is exact too.
  found.resize(200);
  found[0].score = 1.5;
  EXPECT_FALSE(search_file_out(0, "a.csv", columns, found).capped);
  EXPECT_TRUE(search_file_out(0, "a.csv", columns, found).hits[0].exact);
}

TEST(Replies, SearchHitTextKeepsItsFirst200Characters) {
  std::string long_text;
  for (int i = 0; i < 250; ++i) long_text += "\xC3\xA9";  // é, two bytes each
  SearchFile file = search_file_out(0, "f", std::vector<std::string>{"c"}, {Found{0, 0, long_text, 1.0}});
  // The cut counts characters, not bytes: 200 characters of two bytes each make 400 bytes, and no
  // character is split.
  EXPECT_EQ(file.hits[0].text, long_text.substr(0, 400));
  file = search_file_out(0, "f", std::vector<std::string>{"c"}, {Found{0, 0, "short", 1.0}});
  EXPECT_EQ(file.hits[0].text, "short");
}

TEST(Replies, IndexRowsLeaveDroppedColumnsOutAndTakeEdits) {
  state::View view;
  // Edits are keyed by row id and column name. The one on b stays in the view but must not bring
  // the dropped column back.
  view.dropped.insert("b");
  view.edits[{1, "c"}] = "edited";
  view.edits[{1, "b"}] = "hidden";
  const std::vector<std::string> headers{"a", "b", "c"};
  RowsOut rows = index_rows_out(headers, {{0, {"1", "2", "3"}}, {1, {"4", "5", "6"}}}, view, {});
  EXPECT_EQ(to_text(rows), R"({"rows":[{"rid":0,"cells":["1","3"]},{"rid":1,"cells":["4","edited"]}]})");
  // A starred column hides its edits too, one star per character (not per byte).
  view.edits[{0, "a"}] = "\xC3\xA9t\xC3\xA9";
  // Edits are applied before the stars: the edited é-t-é is three characters in five bytes and
  // gives three stars, and the empty cell edited to "edited" gives six.
  rows = index_rows_out(headers, {{0, {"1", "2", "3"}}, {1, {"45", "5", ""}}}, view, {"a", "c"});
  EXPECT_EQ(to_text(rows), R"({"rows":[{"rid":0,"cells":["***","*"]},{"rid":1,"cells":["**","******"]}]})");
  EXPECT_EQ(to_text(rows_out({})), R"({"rows":[]})");
}

TEST(Replies, LoadOutKeepsWidthsInOrder) {
  EXPECT_EQ(to_text(load_out("/d/a.csv", {{"b", 80}, {"a", 120}}, std::nullopt)),
            R"({"file":"/d/a.csv","widths":[["b",80],["a",120]],"warning":null})");
}

}  // namespace
}  // namespace zarnu::replies
