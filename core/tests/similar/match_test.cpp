// Key values of one file paired with another's: the three kinds, which right value wins, the search both ways;
// and the joining SELECT as written and as the engine runs it over a table of pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.hpp"
#include "similar/match.hpp"
#include "support/env.hpp"

namespace zarnu::similar {
namespace {

using Texts = std::vector<std::string>;

// One row of the table below. The what text is printed on failure, and expected lists only the
// left values that found a partner.
struct Case {
  const char* what;
  Texts left;
  Texts right;
  std::vector<Matched> expected;
};

TEST(MatchValues, ExactThenTidyThenClosest) {
  using enum MatchKind;
  // Which right value wins does not depend on the order given: "Norvale Corp." beats the earlier
  // "Norvale Corporation", and abcdefgx beats the earlier abcdefgy at the same 0.95, both being
  // first by bytes. A close match needs equal digits and five characters on both sides. Spaces
  // alone never pair, even with identical spaces, while "---" still pairs exactly. London and
  // Londn share five characters in order: (5/6 + 5/5 + 1) / 3 = 0.94444, and the bonus for four
  // equal opening letters lifts that to 0.96667.
  const Case cases[] = {
      {"tidy", {"Norvale Inc"}, {"NORVALE, Inc."}, {{"Norvale Inc", "NORVALE, Inc.", 1.0, Tidy}}},
      {"exact before tidy", {"Norvale Inc"}, {"NORVALE, Inc.", "Norvale Inc"}, {{"Norvale Inc", "Norvale Inc", 1.0, Exact}}},
      {"the byte-wise first of a tidy key", {"norvale corp"}, {"Norvale Corporation", "Norvale Corp."},
       {{"norvale corp", "Norvale Corp.", 1.0, Tidy}}},
      {"close", {"Jonathon Pereira"}, {"Jonathan Pereira"}, {{"Jonathon Pereira", "Jonathan Pereira", 0.975, Close}}},
      {"a longer right", {"Londn"}, {"London"}, {{"Londn", "London", 0.96667, Close}}},
      {"a shorter right", {"London"}, {"Londn"}, {{"London", "Londn", 0.96667, Close}}},
      {"four characters on the left", {"Lond"}, {"Londo"}, {}},
      {"four characters on the right", {"Londn"}, {"Lond"}, {}},
      {"other digits", {"Suite 101"}, {"Suite 100"}, {}},
      {"blank and punctuation", {"", "   ", "---", "the and"}, {"   ", "x"}, {}},
      {"punctuation held byte for byte", {"---"}, {"---"}, {{"---", "---", 1.0, Exact}}},
      {"nothing on the right", {"Norvale Inc"}, {}, {}},
      {"equal scores keep the earlier candidate", {"abcdefgh"}, {"abcdefgy", "abcdefgx"},
       {{"abcdefgh", "abcdefgx", 0.95, Close}}},
      {"the best score wins", {"abcdefgh"}, {"abcdefxx", "abcdefgx"}, {{"abcdefgh", "abcdefgx", 0.95, Close}}},
      {"in left order, unmatched left out", {"Zeta Co", "nothing here", "Alpha Ltd"}, {"alpha limited", "zeta company"},
       {{"Zeta Co", "zeta company", 1.0, Tidy}, {"Alpha Ltd", "alpha limited", 1.0, Tidy}}},
  };
  for (const Case& c : cases) {
    const std::vector<Matched> got = match_values(c.left, c.right);
    // Must stop the test on a mismatch, because the loop below uses the same index in both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, c.expected[i].left) << c.what;
      EXPECT_EQ(got[i].right, c.expected[i].right) << c.what;
      // The expected scores are rounded to five decimals, so the tolerance is half a unit of the
      // last one.
      EXPECT_NEAR(got[i].score, c.expected[i].score, 5e-6) << c.what;
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.what;
    }
  }
}

TEST(MatchSelectSql, NamesEveryColumnOnceIgnoringCase) {
  // The left table already has a "match", so the kind column becomes "match 2". The right key
  // appears once, as "name (matched)", taken from the map and not repeated among the right's
  // columns.
  EXPECT_EQ(match_select_sql("l", "r", {"id", "match", "name"}, {"name", "price"}, "name", "name", "map"),
            R"~(SELECT a."id", a."match", a."name", coalesce(m.kind, 'no match') AS "match 2", )~"
            R"~(m.rv AS "name (matched)", b."price" AS "price" )~"
            R"~(FROM l a LEFT JOIN map m ON a."name" = m.lv LEFT JOIN r b ON b."name" = m.rv)~");
  // The right's "price" clashes with "Price" when case is ignored, and "price 2" is taken too, so
  // it becomes "price 3". Quote marks inside a name are doubled, and a left side that is itself a
  // SELECT goes in as written.
  EXPECT_EQ(match_select_sql("(SELECT 1)", "r", {"Name", "Price", "price 2"}, {"key", "price", "say \"hi\""}, "Name",
                             "key", "pairs"),
            R"~(SELECT a."Name", a."Price", a."price 2", coalesce(m.kind, 'no match') AS "match", )~"
            R"~(m.rv AS "key (matched)", b."price" AS "price 3", b."say ""hi""" AS "say ""hi""" )~"
            R"~(FROM (SELECT 1) a LEFT JOIN pairs m ON a."Name" = m.lv LEFT JOIN r b ON b."key" = m.rv)~");
}

TEST(MatchSelectSql, EveryLeftRowOnceAndRepeatedRightKeysRepeatIt) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  // The right table holds 'Twice' in two rows with different prices, which is what should repeat
  // the left row with id 4.
  ASSERT_TRUE(con->exec(
      "CREATE TABLE l AS SELECT * FROM (VALUES (1, 'Norvale Inc'), (2, 'Jonathon Pereira'), (3, 'Nobody'), "
      "(4, 'TWICE!')) t(id, name);"
      "CREATE TABLE r AS SELECT * FROM (VALUES ('NORVALE, Inc.', 10, 'n'), ('Jonathan Pereira', 20, 'j'), "
      "('Twice', 30, 'a'), ('Twice', 31, 'b')) t(company, price, Name);"
      "CREATE TABLE map (lv VARCHAR, rv VARCHAR, kind VARCHAR, score DOUBLE);"));
  // The right values are passed once each, so the map has at most one row for a left value.
  // Repeats in the result then come only from the join to r, not from the map.
  for (const Matched& m : match_values({"Norvale Inc", "Jonathon Pereira", "Nobody", "TWICE!"},
                                       {"NORVALE, Inc.", "Jonathan Pereira", "Twice"})) {
    const char* kind = m.kind == MatchKind::Exact ? "exact" : m.kind == MatchKind::Tidy ? "tidy" : "close";
    // The values are pasted straight into the SQL, which works because none of them contains a
    // single quote.
    ASSERT_TRUE(con->exec("INSERT INTO map VALUES ('" + m.left + "', '" + m.right + "', '" + kind + "', " +
                          std::to_string(m.score) + ")"));
  }
  const std::string sql = match_select_sql("l", "r", {"id", "name"}, {"company", "price", "Name"}, "name", "company", "map");
  // A join promises no order of its own. Sorting by id and then price also settles the two rows of
  // id 4, 30 before 31.
  auto rows = con->query(sql + " ORDER BY id, price");
  ASSERT_TRUE(rows) << rows.error() << "\n" << sql;
  // The right's "Name" beside the left's "name" takes the next free name, which the engine keeps as it is.
  EXPECT_EQ(rows->names, (Texts{"id", "name", "match", "company (matched)", "price", "Name 2"}));
  using Row = std::vector<std::optional<std::string>>;
  // Cells are compared as text, numbers included, and a null is an empty optional. Nobody has no
  // row in the map, so the left joins keep it with "no match" and three nulls.
  const std::vector<Row> expected = {
      {"1", "Norvale Inc", "tidy", "NORVALE, Inc.", "10", "n"},
      {"2", "Jonathon Pereira", "close", "Jonathan Pereira", "20", "j"},
      {"3", "Nobody", "no match", std::nullopt, std::nullopt, std::nullopt},
      {"4", "TWICE!", "tidy", "Twice", "30", "a"},
      {"4", "TWICE!", "tidy", "Twice", "31", "b"},
  };
  EXPECT_EQ(rows->cells, expected);
}

}  // namespace
}  // namespace zarnu::similar
