/*
 * Checks how table columns are sorted into sets of numbers, dates, timestamps, money, identifiers
 * and mostly-numbers. Each database test builds a table from column names and SQL expressions over
 * a row number i, runs the classifier or one of its probes, and compares the whole result. The
 * expression table serves both as the data to generate and, through its set letters, as the
 * expected answer. Later tests cover empty input, missing columns, cancellation from a second
 * thread, and the exact statements sent to the engine. The statement test depends on the fixed
 * order counts, numbers, dates, times, money, because each step drops columns from the ones after
 * it.
 */
#include "engine/column_kinds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include "checks_table.hpp"
#include "fixture.hpp"
#include "statement_log.hpp"

namespace zarnu::engine {
namespace {

using test::ColumnExprs;

// A code word counts only beside another word: "order_no" and "phone number" match, bare "no" and
// "number" do not. Case, outer spaces and underscores make no difference, while "IDs" and "idea"
// show that beginning with "id" is not enough.
TEST(ChecksKinds, IdentifierNamesByWordAndSuffix) {
  struct Case {
    const char* name;
    bool id;
  } cases[] = {
      {"Customer ID", true},
      {"Zip-Code", true},
      {"phone number", true},
      {"order_no", true},
      {" Invoice No ", true},
      {"_SKU_", true},
      {"Account Number", true},
      {"post-code", true},
      {"row_uuid", true},
      {"Amount", false},
      {"IDs", false},
      {"Postal", false},
      {"idea", false},
      {"number", false},
      {"", false},
      {"no", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_identifier(c.name), c.id) << c.name;
}

// Each column's expected sets: n numbers, d dates, t timestamps, m money, i identifiers, o mostly numbers.
struct Expect {
  std::string col;
  std::string expr;
  // One letter per set, so "dt" expects the column in both the date and the timestamp set, and an
  // empty string expects it in none.
  std::string sets;
};

ColumnKinds expected_kinds(const std::vector<Expect>& cases) {
  ColumnKinds kinds;
  for (const Expect& e : cases)
    for (char set : e.sets) {
      // The last branch takes every letter not named before it, so a new set needs its own letter
      // and branch ahead of mostly_cols.
      auto& target = set == 'n'   ? kinds.number_cols
                     : set == 'd' ? kinds.date_cols
                     : set == 't' ? kinds.timestamp_cols
                     : set == 'm' ? kinds.money_cols
                     : set == 'i' ? kinds.id_cols
                                  : kinds.mostly_cols;
      target.insert(e.col);
    }
  return kinds;
}

// 3000 rows, so a value after the first 2000 rows is seen only by a probe's second pass.
const std::vector<Expect> KIND_CASES = {
    {"plain", "i", "n"},
    {"fraction", "['0', '0.5', '-0.25'][i % 3 + 1]", "n"},
    {"leading zeros", "CASE WHEN i < 3 THEN lpad((i + 1)::VARCHAR, 3, '0') END", ""},
    {"negative zero", "CASE WHEN i = 0 THEN '-05' ELSE '1' END", ""},
    {"sixteen digits", "'1234567890123456'", ""},
    {"Invoice No", "i", "i"},
    {"Order ID", "CASE WHEN i < 10 THEN 'A-' || i END", "i"},
    {"id", "CASE WHEN i % 2 = 0 THEN '' END", ""},
    {"day", "'2024-01-' || lpad((i % 28 + 1)::VARCHAR, 2, '0')", "d"},
    {"stamp", "'2024-01-31 10:' || lpad((i % 60)::VARCHAR, 2, '0')", "dt"},
    {"day or stamp", "CASE WHEN i % 2 = 0 THEN '2024-01-31' ELSE '2024-01-31 10:15' END", "d"},
    {"late miss", "CASE WHEN i = 2500 THEN 'soon' ELSE '2024-02-01' END", ""},
    {"mostly", "CASE WHEN i < 80 THEN i::VARCHAR WHEN i < 100 THEN 'n/a' END", "o"},
    {"too mixed", "CASE WHEN i < 79 THEN i::VARCHAR WHEN i < 100 THEN 'n/a' END", ""},
    {"money",
     "CASE i WHEN 0 THEN '$1,200.50' WHEN 1 THEN '$75' WHEN 2 THEN '$9' WHEN 3 THEN '$12' WHEN 4 THEN 'N/A' END", "m"},
    {"short money", "CASE i WHEN 0 THEN '$1,200.50' WHEN 1 THEN '$75' WHEN 2 THEN 'N/A' END", ""},
    {"phones", "CASE i WHEN 0 THEN '+1 555 0100' WHEN 1 THEN '+1 555 0199' WHEN 2 THEN '$5' END", ""},
    {"thousands", "CASE WHEN i < 50 THEN ['1,000', '2,500'][i % 2 + 1] END", "m"},
    {"paid", "CASE WHEN i < 4 THEN i::VARCHAR WHEN i = 4 THEN '€5' END", "mo"},
    {"note", "'note ' || i", ""},
};

TEST(ChecksKinds, GeneratedColumnsFallInTheirSets) {
  Connection con = test::offline_memory_db();
  ColumnExprs cols;
  for (const Expect& e : KIND_CASES) cols.emplace_back(e.col, e.expr);
  // Several columns sit right at the 80 percent share. "mostly" has 80 numbers among 100 filled
  // rows and passes, "too mixed" has 79 and fails. "money" has 4 marked amounts of 5, "short
  // money" only 2 of 3. "paid" lands in two sets: 4 of its 5 values are plain numbers, and all 5
  // can be read as amounts.
  test::make_table(con, "t", 3000, cols);
  auto kinds = column_kinds_in(con, test::names_of(cols), "t");
  ASSERT_TRUE(kinds) << kinds.error();
  const ColumnKinds want = expected_kinds(KIND_CASES);
  // Whole sets are compared, so a column that turns up in a set it does not belong to fails the
  // test just as a missing one does.
  EXPECT_EQ(kinds->number_cols, want.number_cols);
  EXPECT_EQ(kinds->date_cols, want.date_cols);
  EXPECT_EQ(kinds->timestamp_cols, want.timestamp_cols);
  EXPECT_EQ(kinds->money_cols, want.money_cols);
  EXPECT_EQ(kinds->id_cols, want.id_cols);
  EXPECT_EQ(kinds->mostly_cols, want.mostly_cols);
}

TEST(ChecksKinds, KindsReadTheFileAsLoaded) {
  Connection con = test::offline_memory_db();
  // The remainder keeps the last digit between 1 and 9, so all ten rows are valid dates; the tenth
  // row is 2024-03-01 again. "when" is also an SQL keyword, so the column must be quoted wherever
  // it is read.
  test::make_table(con, "loaded", 10, {{"amount", "i"}, {"when", "'2024-03-0' || (i % 9 + 1)"}});
  // column_kinds takes no relation name and reads the one called data, so the view has to exist
  // before the call.
  ASSERT_TRUE(con.exec("CREATE VIEW data AS SELECT * FROM loaded"));
  auto kinds = column_kinds(con, {"amount", "when"});
  ASSERT_TRUE(kinds) << kinds.error();
  EXPECT_EQ(kinds->number_cols, std::set<std::string>{"amount"});
  EXPECT_EQ(kinds->date_cols, std::set<std::string>{"when"});
}

TEST(ChecksKinds, EmptyInputsGiveEmptySetsAndFailuresAreTheEngines) {
  Connection con = test::offline_memory_db();
  // No columns: nothing is read, not even the relation.
  auto none = column_kinds_in(con, {}, "no_such_table");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, ColumnKinds{});

  // An identifier name alone is not enough: with no rows "id" stays out of id_cols too.
  test::make_table(con, "empty", 0, {{"amount", "i"}, {"id", "i"}});
  auto empty = column_kinds_in(con, {"amount", "id"}, "empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, ColumnKinds{});

  test::make_table(con, "t", 5, {{"amount", "i"}});
  auto missing = column_kinds_in(con, {"amount", "gone"}, "t");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::Kind::other);
  // The engine's message must come through with the name of the missing column in it.
  EXPECT_NE(missing.error().text.find("gone"), std::string::npos) << missing.error();

  // The calls return different value types; failure_of reduces each to its Failure so that one
  // loop can check them all.
  for (const Failure& failed : {test::failure_of(numeric_counts_in(con, {"gone"}, "t")),
                                test::failure_of(probe_share(con, "t", {"gone"}, date_pred)),
                                test::failure_of(probe(con, "t", {"gone"}, date_pred))})
    EXPECT_NE(failed.text.find("gone"), std::string::npos) << failed;
}

TEST(ChecksKinds, AnInterruptedScanFailsAsCancelled) {
  Connection con = test::offline_memory_db();
  // A parenthesised subquery stands where a table name would. Its 10^12 rows keep the scan running
  // until it is interrupted.
  const std::string huge = "(SELECT i::VARCHAR AS n FROM range(1000000000000) t(i))";
  std::atomic<bool> running{true};
  // Starts out holding a value, so the test cannot pass unless the worker stores a failure here.
  std::expected<ColumnKinds, Failure> result;
  std::thread worker([&] {
    result = column_kinds_in(con, {"n"}, huge);
    running = false;
  });
  // One interrupt could arrive before the scan has begun and be lost, so it is repeated until the
  // worker reports its end.
  while (running) {
    con.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // result is not atomic; joining first makes the worker's write visible and complete before it is
  // read.
  worker.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::Kind::cancelled) << result.error();
}

TEST(ChecksKinds, ProbesAndSharesCountOnlyNonBlankValues) {
  Connection con = test::offline_memory_db();
  test::make_table(con, "t", 10,
                   {{"eight", "CASE WHEN i < 8 THEN '1' WHEN i < 10 THEN 'x' END"},
                    {"seven", "CASE WHEN i < 7 THEN '1' ELSE 'x' END"},
                    {"sparse", "CASE WHEN i = 3 THEN '1' WHEN i = 4 THEN '' END"},
                    {"blank", "''"}});
  // The predicate gets the column as SQL text and returns the condition that a value has to meet.
  const Predicate one = [](std::string_view q) { return std::string(q) + " = '1'"; };
  const std::vector<std::string> cols = {"eight", "seven", "sparse", "blank"};
  // "eight" passes with 8 of 10 and "seven" fails with 7 of 10. "sparse" has a single filled
  // value, which matches, so its share is 1 of 1; "blank" has nothing to take a share of.
  EXPECT_EQ(probe_share(con, "t", cols, one), (std::vector<std::string>{"eight", "sparse"}));
  // probe wants no filled value to miss, so "blank" passes for lack of any value, while "eight"
  // fails on its two 'x' rows.
  EXPECT_EQ(probe(con, "t", cols, one), (std::vector<std::string>{"sparse", "blank"}));
  EXPECT_EQ(probe_any(con, "t", cols, one), (std::vector<std::string>{"eight", "seven", "sparse"}));
  auto counts = numeric_counts_in(con, cols, "t");
  ASSERT_TRUE(counts);
  // The numbers are filled values, then those among them that are not numeric: "eight" has 10
  // filled and 2 misses, while the empty string in "sparse" is not counted.
  EXPECT_EQ(*counts, (std::vector<NumCount>{{"eight", 10, 2}, {"seven", 10, 3}, {"sparse", 1, 0}, {"blank", 0, 0}}));
}

// The quoted column names a statement reads.
std::set<std::string> columns_in(const std::string& sql) {
  std::set<std::string> out;
  for (std::size_t at = sql.find("\"c"); at != std::string::npos; at = sql.find("\"c", at + 1)) {
    std::size_t end = at + 2;
    while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
    if (sql.compare(end, 3, "_id") == 0) end += 3;
    // Text such as "count" in quotes is skipped, since neither digits nor _id follow its c. For a
    // quoted c12 at position 0, end is 4 and the three characters from position 1 are kept,
    // without the quotes.
    if (end > at + 2 && end < sql.size() && sql[end] == '"') out.insert(sql.substr(at + 1, end - at - 1));
  }
  return out;
}

// 20 columns: c0-c9 numbers (c0-c2 with names of codes), c10-c14 dates of which c14 fails after 2000 rows,
// c15-c19 money.
TEST(ChecksKinds, StatementsBatchSixteenColumnsPerStep) {
  Connection con = test::offline_memory_db();
  ColumnExprs cols;
  for (int c = 0; c < 20; ++c) {
    std::string expr = c < 10    ? "i"
                       : c < 14  ? "'2024-01-02'"
                       : c == 14 ? "CASE WHEN i = 2500 THEN 'later' ELSE '2024-01-02' END"
                                 : "'$' || i";
    cols.emplace_back("c" + std::to_string(c), expr);
  }
  test::make_table(con, "t", 3000, cols);
  std::vector<std::string> names = test::names_of(cols);
  // Code names with the same values: they must never reach a probe.
  for (int c = 0; c < 3; ++c)
    ASSERT_TRUE(con.exec("ALTER TABLE t RENAME c" + std::to_string(c) + " TO c" + std::to_string(c) + "_id"));
  // The list was taken before the renames, so its first three entries must follow the table.
  for (int c = 0; c < 3; ++c) names[c] = "c" + std::to_string(c) + "_id";

  // Logging starts after the table is built, so the setup statements stay out of the count.
  test::start_statement_log(con);
  auto kinds = column_kinds_in(con, names, "t");
  ASSERT_TRUE(kinds) << kinds.error();
  EXPECT_EQ(kinds->id_cols, (std::set<std::string>{"c0_id", "c1_id", "c2_id"}));
  EXPECT_EQ(kinds->number_cols.size(), 7u);
  // c14 is missing because row 2500 holds 'later', which only the whole-relation pass reaches.
  EXPECT_EQ(kinds->date_cols, (std::set<std::string>{"c10", "c11", "c12", "c13"}));
  EXPECT_EQ(kinds->money_cols.size(), 5u);

  const std::vector<std::string> sql = test::count_statements(con);
  // counts (16 + 4 columns), safe numbers (sample, whole), dates (sample, whole), times (sample only: no date
  // has a time), money share, currency marks.
  ASSERT_EQ(sql.size(), 9u);
  // The column counts follow from what earlier steps settled. Of 20 columns, 3 identifiers leave
  // and 7 numbers are found, so 10 reach the date sample. The 5 that pass it are read in full, and
  // c14 fails there. The 4 real dates are tried for times, and the other 6, c14 to c19, go to the
  // money share, where c14 drops out and leaves 5.
  struct Step {
    std::size_t columns;
    bool sample;
    const char* marker;
  } steps[] = {
      {16, false, "TRY_CAST(\"c0_id\" AS DOUBLE) IS NULL"},
      {4, false, "TRY_CAST(\"c16\" AS DOUBLE) IS NULL"},
      {7, true, "length(\"c3\") <= 15"},
      {7, false, "length(\"c3\") <= 15"},
      {10, true, "TRY_CAST(\"c10\" AS TIMESTAMP)"},
      {5, false, "TRY_CAST(\"c10\" AS TIMESTAMP)"},
      {4, true, "strlen(trim(\"c10\"))"},
      {6, false, "starts_with(trim(\"c14\"), '+')"},
      {5, false, "regexp_matches(\"c15\", '[$£€¥]"},
  };
  for (std::size_t s = 0; s < sql.size(); ++s) {
    SCOPED_TRACE(sql[s]);
    const std::set<std::string> read = columns_in(sql[s]);
    EXPECT_EQ(read.size(), steps[s].columns) << "statement " << s;
    EXPECT_EQ(sql[s].find("LIMIT 2000") != std::string::npos, steps[s].sample) << "statement " << s;
    EXPECT_NE(sql[s].find(steps[s].marker), std::string::npos) << "statement " << s;
    // The first two statements count values in all columns, identifiers included; the ban holds
    // from the first probe on.
    if (s >= 2) {
      EXPECT_FALSE(read.contains("c0_id")) << "an identifier was probed";
    }
  }
  // The whole-relation pass reads only what passed the sample: the late failure, not the money.
  EXPECT_TRUE(columns_in(sql[4]).contains("c15"));
  EXPECT_FALSE(columns_in(sql[5]).contains("c15"));
  EXPECT_TRUE(columns_in(sql[5]).contains("c14"));

  // A fresh log, so that only the two calls without columns could leave a statement in it.
  test::start_statement_log(con);
  ASSERT_TRUE(column_kinds_in(con, {}, "t"));
  ASSERT_TRUE(probe(con, "t", {}, date_pred));
  EXPECT_TRUE(test::count_statements(con).empty());
}

}  // namespace
}  // namespace zarnu::engine
