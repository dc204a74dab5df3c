/*
 * Covers the path from raw cells to a report of values that do not belong in their column. A tally
 * counts the shapes of a column's values, the tally and the column's name decide its kind, and the
 * kind decides which values are strays. Kinds are first judged on a sample, and a column close to
 * a threshold is tallied again over the whole relation. The tests check each stage alone, then the
 * combined counts, and lastly the number and content of the SQL statements issued.
 */
#include "engine/anomalies.hpp"

#include <gtest/gtest.h>

#include "checks_table.hpp"
#include "fixture.hpp"
#include "statement_log.hpp"

namespace zarnu::engine {
namespace {

TEST(ChecksAnomalies, TallyCountsEachShapeOfValue) {
  Connection con = test::offline_memory_db();
  // The empty string and the NULL in the second column count as rows but not as filled, which
  // gives 15 and 13.
  ASSERT_TRUE(
      con.exec("CREATE TABLE t AS SELECT * FROM (VALUES ('x', '10.0.0.1'), ('x', '::1'), ('x', 'a@b.co'), "
               "('x', '123e4567-e89b-12d3-a456-426614174000'), ('x', '42'), ('x', '2024-01-31'), ('x', 'n/a'), "
               "('x', ' x'), ('x', '$1,200'), ('x', ''), ('x', NULL), ('x', 'hello'), ('x', '---'), ('x', 'abc'), "
               "('', 'cafe:1')) v(\"other\", \"mixed\")"));
  auto tallies = tally_in(con, {"other", "mixed"}, "t");
  ASSERT_TRUE(tallies) << tallies.error();
  ASSERT_EQ(tallies->size(), 2u);
  // Counts left out of the initializer are zero, so this also asserts that a plain x is not taken
  // for a bad value.
  EXPECT_EQ((*tallies)[0], (Tally{.rows = 15, .filled = 14, .letters = 14}));
  EXPECT_EQ((*tallies)[1], (Tally{.rows = 15,
                                  .filled = 13,
                                  .numbers = 1,
                                  .dates = 1,
                                  .letters = 7,
                                  .digits = 1,
                                  .bad = 3,
                                  .money = 2,
                                  .ip = 3,
                                  .email = 1,
                                  .uuid = 1}));

  // The items read back at any offset of a row.
  std::string sql = "SELECT 7";
  for (const std::string& item : anomaly_parts("mixed")) sql += ", " + item;
  auto rows = con.query(sql + " FROM t");
  ASSERT_TRUE(rows) << rows.error();
  // Column 0 holds the constant 7, so this tally starts at 1. A batch relies on such offsets to
  // keep several columns' tallies in one row.
  EXPECT_EQ(read_tally(rows->cells[0], 1), (*tallies)[1]);
}

// Seven of ten filled values settle most kinds, while text needs only five. When two kinds qualify
// the earlier rule wins: 7 addresses beat 6 emails even in a column named email, and 7 numbers
// beat 10 dates.
TEST(ChecksAnomalies, KindRulesInOrderWithNameHints) {
  struct Case {
    // Shares are taken of the filled values. The last case has rows but nothing filled, so it
    // stays none although its name is a hint.
    Tally tally;
    // A hint lowers the bar, for addresses from 7 in 10 to 5, and a single uuid is enough under
    // guid. Hints match inside a name and ignore case: "description" counts because it contains
    // "ip".
    const char* name;
    Anomaly kind;
  } cases[] = {
      {{.filled = 10, .ip = 7}, "value", Anomaly::ip},
      {{.filled = 10, .ip = 6}, "value", Anomaly::none},
      {{.filled = 10, .ip = 6}, "server_ip", Anomaly::ip},
      {{.filled = 10, .ip = 6}, "Hostname", Anomaly::ip},
      {{.filled = 10, .ip = 5}, "description", Anomaly::ip},
      {{.filled = 10, .ip = 4}, "description", Anomaly::none},
      {{.filled = 10, .ip = 7, .email = 6}, "email", Anomaly::ip},
      {{.filled = 10, .letters = 6, .email = 6}, "contact", Anomaly::text},
      {{.filled = 10, .letters = 6, .email = 6}, "Mailbox", Anomaly::email},
      {{.filled = 10, .letters = 10, .uuid = 1}, "guid", Anomaly::uuid},
      {{.filled = 10, .letters = 10, .uuid = 1}, "key", Anomaly::text},
      {{.filled = 10, .letters = 10, .uuid = 7}, "key", Anomaly::uuid},
      {{.filled = 10, .numbers = 6, .money = 7}, "amount", Anomaly::number},
      {{.filled = 10, .numbers = 6, .money = 6}, "amount", Anomaly::none},
      {{.filled = 10, .numbers = 7, .dates = 10}, "when", Anomaly::number},
      {{.filled = 10, .dates = 7}, "when", Anomaly::date},
      {{.filled = 10, .letters = 6}, "note", Anomaly::text},
      {{.filled = 10, .letters = 5}, "note", Anomaly::text},
      {{.filled = 10, .letters = 4}, "note", Anomaly::none},
      {{.rows = 10}, "ip", Anomaly::none},
  };
  for (const Case& c : cases) EXPECT_EQ(anomaly_kind(c.tally, c.name), c.kind) << c.name;
  EXPECT_EQ(kind_word(Anomaly::none), "generic");
}

// 60,000 rows: the sample is the first 50,000, after which every value is a date.
TEST(ChecksAnomalies, OnlyColumnsNearAThresholdAreCountedAgain) {
  Connection con = test::offline_memory_db();
  // In the sample d65 has 65 percent dates, close to the 70 percent bar, while d85 is well clear
  // of it. Only the first is worth a second pass.
  test::make_table(con, "t", 60000,
                   {{"d65", "CASE WHEN i >= 50000 OR i % 20 < 13 THEN '2024-05-06' ELSE 'x' || i END"},
                    {"d85", "CASE WHEN i % 20 < 17 THEN '2024-05-06' ELSE 'x' || i END"},
                    {"empty", "''"}});
  auto decided = decide_kinds(con, {"d65", "d85", "empty"}, "t");
  ASSERT_TRUE(decided) << decided.error();
  // 65 percent in the sample is none; the whole relation holds 71 percent dates.
  EXPECT_EQ(decided->kinds, (std::vector<Anomaly>{Anomaly::date, Anomaly::date, Anomaly::none}));
  ASSERT_EQ(decided->recounted.size(), 1u);
  EXPECT_EQ(decided->recounted.at("d65").rows, 60000);
  // 32,500 from the sampled rows plus all of the last 10,000, which is 70.8 percent of 60,000 and
  // just enough for a date column.
  EXPECT_EQ(decided->recounted.at("d65").dates, 42500);
}

TEST(ChecksAnomalies, StraysFollowTheColumnsKind) {
  Connection con = test::offline_memory_db();
  // Money is accepted in a number column, so only the ten n/a values of amount are strays. In the
  // nearly full text96 the four blanks join the two numbers as strays, making 6; text94 has six
  // blanks, too many to be slips, and reports only its two n/a values.
  test::make_table(con, "t", 100,
                   {{"host", "CASE WHEN i < 90 THEN '10.0.0.' || i ELSE 'x' END"},
                    {"mail", "CASE WHEN i < 95 THEN 'u' || i || '@example.org' ELSE 'bob' END"},
                    {"uid", "'123e4567-e89b-12d3-a456-' || lpad(i::VARCHAR, 12, '0')"},
                    {"amount", "CASE WHEN i < 80 THEN i::VARCHAR WHEN i < 90 THEN '$1,200' ELSE 'n/a' END"},
                    {"when", "CASE WHEN i < 90 THEN '2024-01-02' ELSE 'soon' END"},
                    {"text96", "CASE WHEN i < 2 THEN '123' WHEN i < 96 THEN 'word' || i ELSE '' END"},
                    {"text94", "CASE WHEN i < 2 THEN 'n/a' WHEN i < 94 THEN 'word' || i END"},
                    {"codes", "CASE WHEN i < 3 THEN '---' ELSE '12-' || i END"}});
  auto counts =
      anomaly_counts_in(con, {"host", "mail", "uid", "amount", "when", "text96", "text94", "codes", "host"}, "t");
  ASSERT_TRUE(counts) << counts.error();
  // The total is the number of filled values, not of rows. A name given a second time, as host is,
  // keeps its place in the result but gets zeros.
  EXPECT_EQ(*counts, (std::vector<NumCount>{{"host", 100, 10},
                                            {"mail", 100, 5},
                                            {"uid", 100, 0},
                                            {"amount", 100, 10},
                                            {"when", 100, 10},
                                            {"text96", 96, 6},
                                            {"text94", 94, 2},
                                            {"codes", 100, 3},
                                            {"host", 0, 0}}));
  EXPECT_EQ(rogue_columns(*counts), (std::vector<NumCount>{{"amount", 100, 10},
                                                           {"host", 100, 10},
                                                           {"when", 100, 10},
                                                           {"text96", 96, 6},
                                                           {"mail", 100, 5},
                                                           {"codes", 100, 3},
                                                           {"text94", 94, 2}}));
}

TEST(ChecksAnomalies, RogueColumnsHoldAFewStraysAmongMany) {
  // The upper bound is inclusive: 20 of 100 stays and 21 of 100 goes. A column without strays is
  // dropped too.
  const std::vector<NumCount> counts = {{"b", 100, 21}, {"d", 50, 10}, {"c", 100, 0}, {"a", 100, 20}, {"Z", 10, 2}};
  EXPECT_EQ(rogue_columns(counts), (std::vector<NumCount>{{"a", 100, 20}, {"d", 50, 10}, {"Z", 10, 2}}));
  // Each has ten strays, so the higher share of d earns it no lead. The expected order is also
  // byte order, capitals first; ignoring case would put d before Zed.
  const std::vector<NumCount> tied = {{"d", 50, 10}, {"Zed", 100, 10}, {"_x", 60, 10}};
  EXPECT_EQ(rogue_columns(tied), (std::vector<NumCount>{{"Zed", 100, 10}, {"_x", 60, 10}, {"d", 50, 10}}));
}

TEST(ChecksAnomalies, QualityRowsAndTheirJson) {
  Connection con = test::offline_memory_db();
  test::make_table(con, "t", 100,
                   {{"text96", "CASE WHEN i < 2 THEN 'n/a' WHEN i < 96 THEN 'word' || i END"},
                    {"text94", "CASE WHEN i < 2 THEN 'n/a' WHEN i < 94 THEN 'word' || i END"},
                    {"num96", "CASE WHEN i < 2 THEN 'abc' WHEN i < 96 THEN i::VARCHAR END"}});
  auto rows = column_quality_in(con, {"text96", "text94", "num96"}, "t");
  ASSERT_TRUE(rows) << rows.error();
  // Here the total is all rows. Blanks move into bad only for the nearly full text column: text96
  // has 2 + 4 = 6 bad and no blanks, while num96 is just as full but keeps its 4 blanks apart.
  EXPECT_EQ(*rows, (std::vector<Quality>{{"text96", 100, 0, 6}, {"text94", 100, 6, 2}, {"num96", 100, 4, 2}}));
  EXPECT_EQ(quality_json({{"a", 100, 0, 6}, {"b \"q\"", 3, 2, 1}}),
            R"([{"col":"a","total":100,"blank":0,"bad":6},{"col":"b \"q\"","total":3,"blank":2,"bad":1}])");
  EXPECT_EQ(quality_json({}), "[]");
}

TEST(ChecksAnomalies, NoRowsNoColumnsAndMissingColumns) {
  Connection con = test::offline_memory_db();
  test::make_table(con, "empty", 0, {{"a", "i"}, {"b", "i"}});
  auto kinds = decide_kinds(con, {"a", "b"}, "empty");
  ASSERT_TRUE(kinds) << kinds.error();
  EXPECT_EQ(kinds->kinds, (std::vector<Anomaly>{Anomaly::none, Anomaly::none}));
  EXPECT_TRUE(kinds->recounted.empty());
  EXPECT_EQ(anomaly_counts_in(con, {"a", "b"}, "empty"), (std::vector<NumCount>{{"a", 0, 0}, {"b", 0, 0}}));
  EXPECT_EQ(column_quality_in(con, {"a"}, "empty"), (std::vector<Quality>{{"a", 0, 0, 0}}));

  // Started after the calls above so that the log holds only what the two empty column lists
  // cause.
  test::start_statement_log(con);
  // Succeeds on a table that does not exist because, with no columns to count, no statement is
  // sent.
  EXPECT_EQ(anomaly_counts_in(con, {}, "no_such_table"), std::vector<NumCount>{});
  EXPECT_EQ(column_quality_in(con, {}, "no_such_table"), std::vector<Quality>{});
  EXPECT_TRUE(test::count_statements(con).empty());

  // One missing column fails the whole call, even beside a good one, and the error must name it.
  for (const Failure& failed : {test::failure_of(anomaly_counts_in(con, {"a", "gone"}, "empty")),
                                test::failure_of(column_quality_in(con, {"gone"}, "empty")),
                                test::failure_of(tally_in(con, {"gone"}, "empty"))}) {
    EXPECT_EQ(failed.kind, Failure::Kind::other);
    EXPECT_NE(failed.text.find("gone"), std::string::npos) << failed;
  }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// 20 columns: c0 is 75 percent dates (near a threshold), the rest plain numbers far from every threshold.
TEST(ChecksAnomalies, StatementsSampleRecountAndCountWhatTheKindNeeds) {
  Connection con = test::offline_memory_db();
  test::ColumnExprs cols = {{"c0", "CASE WHEN i % 20 < 15 THEN '2024-05-06' ELSE 'x' END"}};
  // With c0 this makes 20 columns, more than one batch of 16, so the batch boundary is exercised.
  for (int c = 1; c < 20; ++c) cols.emplace_back("c" + std::to_string(c), "i");
  test::make_table(con, "t", 200, cols);
  test::start_statement_log(con);
  auto counts = anomaly_counts_in(con, test::names_of(cols), "t");
  ASSERT_TRUE(counts) << counts.error();
  // Five of every 20 rows hold x, so 200 rows give 50 strays.
  EXPECT_EQ((*counts)[0], (NumCount{"c0", 200, 50}));
  EXPECT_EQ((*counts)[19], (NumCount{"c19", 200, 0}));

  const std::vector<std::string> sql = test::count_statements(con);
  // Two for the sample, one for the recount and two for the strays. The 200 rows all fit in the
  // sample, yet c0 is recounted, so nearness to a threshold alone triggers it.
  ASSERT_EQ(sql.size(), 5u);
  // The sample, in two batches of eleven items per column.
  EXPECT_NE(sql[0].find("LIMIT 50000"), std::string::npos);
  EXPECT_EQ(occurrences(sql[0], "count(*)"), 16u * 11);
  EXPECT_NE(sql[1].find("LIMIT 50000"), std::string::npos);
  EXPECT_EQ(occurrences(sql[1], "count(*)"), 4u * 11);
  // The recount of c0 alone over the whole relation.
  EXPECT_EQ(sql[2].find("LIMIT"), std::string::npos);
  EXPECT_EQ(occurrences(sql[2], "count(*)"), 11u);
  EXPECT_NE(sql[2].find("\"c0\""), std::string::npos);
  // The strays: c1-c15 then c16-c19, four items per number column, c0 already at hand.
  EXPECT_EQ(sql[3].find("\"c0\""), std::string::npos);
  // The gap left by c0 is not filled from the next batch: 15 columns make 60 items here, and c16
  // stays with the last four.
  EXPECT_EQ(occurrences(sql[3], "count(*)"), 15u * 4);
  EXPECT_EQ(occurrences(sql[4], "count(*)"), 4u * 4);
  EXPECT_EQ(sql[4].find("LIMIT"), std::string::npos);
}

}  // namespace
}  // namespace zarnu::engine
