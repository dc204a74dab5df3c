/*
 * Checks the joining of two tables, first as plain SQL texts (join words, aliases, select lists)
 * and then by running previews, table writes and key counts on an in-memory DuckDB with small
 * Parquet files. The fixture writes both inputs before each test and passes their reader
 * expressions to the calls as table sources. Counts reported by a preview are compared with the
 * rows a real join writes, so the two paths have to agree. Failing calls must return an error and
 * leave no table or sequence behind.
 */
#include "combine/join.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace zarnu::combine {
namespace {

using test::Inputs;
using test::sorted;
using test::Table;
using test::with_rid;
using Names = std::vector<std::string>;

TEST(JoinNames, WordsAliasesAndSelectItems) {
  EXPECT_EQ(join_word("left"), "LEFT JOIN");
  EXPECT_EQ(join_word("right"), "RIGHT JOIN");
  EXPECT_EQ(join_word("full"), "FULL OUTER JOIN");
  EXPECT_EQ(join_word("inner"), "JOIN");

  struct Case {
    Names left, right;
    std::string right_key;
    std::vector<std::pair<std::string, std::string>> aliases;
  };
  // A clashing right column takes the first free number from 2 up. In the first case "Name" finds
  // "Name 2" already used on the left and becomes "Name 3", while "Name 2" is a clash of its own
  // and becomes "Name 2 2". Columns without a clash are still listed, paired with their own name.
  const std::vector<Case> cases = {
      {{"id", "Name", "Name 2"}, {"id", "Name", "Name 2"}, "id", {{"Name", "Name 3"}, {"Name 2", "Name 2 2"}}},
      // The engine does not tell letter case apart, so a case-only clash is numbered too.
      {{"id", "Name"}, {"id", "name"}, "id", {{"name", "name 2"}}},
      {{"id", "NAME 2", "Name"}, {"key", "name", "x"}, "key", {{"name", "name 3"}, {"x", "x"}}},
      // The right key takes no name, even under another name than the left key's.
      {{"k", "v"}, {"id", "k", "w"}, "id", {{"k", "k 2"}, {"w", "w"}}},
      {{"k"}, {"k"}, "k", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(join_alias(c.left, c.right, c.right_key), c.aliases) << c.right[1];

  // The double quote inside the last name shows that identifiers are escaped by doubling it: w"q
  // is written as "w""q".
  const Names left = {"id", "Name"}, right = {"rid", "Name", "w\"q"};
  EXPECT_EQ(join_select(left, right, "id", "rid", "left", true),
            (Names{"a.\"id\"", "a.\"Name\"", "b.\"Name\" AS \"Name 2\"", "b.\"w\"\"q\" AS \"w\"\"q\""}));
  EXPECT_EQ(join_select(left, right, "id", "rid", "inner", false),
            (Names{"a.\"id\"", "a.\"Name\"", "b.\"Name\"", "b.\"w\"\"q\""}));
  // Right and full joins keep rows without a left partner, where a."id" is NULL. COALESCE then
  // takes b."rid", so the one key column that is kept stays filled.
  for (const char* kind : {"right", "full"}) {
    EXPECT_EQ(join_select(left, right, "id", "rid", kind, true),
              (Names{"COALESCE(a.\"id\", b.\"rid\") AS \"id\"", "a.\"Name\"", "b.\"Name\" AS \"Name 2\"",
                     "b.\"w\"\"q\" AS \"w\"\"q\""}));
    EXPECT_EQ(join_select(left, right, "id", "rid", kind, false)[0], "COALESCE(a.\"id\", b.\"rid\")");
  }
  // The reported names have to match the aliases of the select list: "rid" is dropped as the right
  // key, and the second "Name" comes out as "Name 2".
  EXPECT_EQ(join_columns(left, right, "rid"), (Names{"id", "Name", "Name 2", "w\"q"}));
}

// Left keys 1, 1, 2, NULL, 5 and right keys 1, 1, 1, 2, 3, NULL: NULL never matches and repeats multiply.
class JoinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    left = in.parquet("left", "SELECT * FROM (VALUES ('1', 'a'), ('1', 'b'), ('2', 'c'), (NULL, 'd'), ('5', 'e')) "
                              "v(id, Name)");
    right = in.parquet("right", "SELECT * FROM (VALUES ('1', 'x', 'p'), ('1', 'y', 'q'), ('1', 'z', 'r'), "
                                "('2', 'w', 's'), ('3', 'u', 't'), (NULL, 'n', 'o')) v(key, name, w)");
  }
  Inputs in;
  // These hold reader expressions returned by parquet(), not file paths, so they can stand
  // directly in a FROM clause.
  std::string left, right;
  // "Name" and "name" differ only in case, so the fixture's own columns clash and the right one
  // becomes "name 2".
  const Names left_cols = {"id", "Name"}, right_cols = {"key", "name", "w"};
};

TEST_F(JoinFixture, CountsWithNullAndRepeatedKeys) {
  struct Case {
    std::string kind;
    std::uint64_t result_rows;
  };
  // Key 1 gives 2 x 3 rows and key 2 gives one, so inner has 7. Left adds its 5 and NULL rows for
  // 9, right adds its 3 and NULL rows for 9, and full adds all four for 11.
  for (const auto& c : std::vector<Case>{{"inner", 7}, {"left", 9}, {"right", 9}, {"full", 11}}) {
    auto stats = join_preview(in.con(), left, right, "id", "key", c.kind);
    ASSERT_TRUE(stats) << stats.error();
    // 5 and 6 are the input sizes. 3 and 4 are the rows that find a partner, left 1, 1, 2 and
    // right 1, 1, 1, 2, and they stay the same for each kind of join.
    EXPECT_EQ(*stats, (JoinStats{5, 6, 3, 4, c.result_rows})) << c.kind;
  }
  auto empty_left = in.parquet("empty_l", "SELECT 'x' AS id WHERE false");
  auto empty_right = in.parquet("empty_r", "SELECT 'x' AS key WHERE false");
  auto stats = join_preview(in.con(), empty_left, empty_right, "id", "key", "full");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(*stats, JoinStats{});
  auto rows = join_preview_rows(in.con(), empty_left, empty_right, Names{"id"}, Names{"key"}, "id", "key", "full", 50);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->empty());
}

TEST_F(JoinFixture, TablesHoldTheReportedColumnsAndEveryRowIdOnce) {
  const Names names = join_columns(left_cols, right_cols, "key");
  EXPECT_EQ(names, (Names{"id", "Name", "name 2", "w"}));
  // The commands write on a second connection to the result's database.
  auto second = in.con().share();
  ASSERT_TRUE(second) << second.error();
  for (const char* kind : {"inner", "left", "right", "full"}) {
    auto n = join_into(*second, "data", left, right, left_cols, right_cols, "id", "key", kind);
    ASSERT_TRUE(n) << kind << ": " << n.error();
    // The preview runs on the first connection after the write on the second, and its row count
    // must equal the number join_into returned.
    auto stats = join_preview(in.con(), left, right, "id", "key", kind);
    ASSERT_TRUE(stats);
    EXPECT_EQ(static_cast<std::uint64_t>(*n), stats->result_rows) << kind;
    EXPECT_EQ(in.columns("data"), with_rid(names)) << kind;
    in.expect_row_ids("data");
  }

  // The last one written, full, replaced the others: the right-only key shows in the left key's place, and the
  // NULL-keyed rows of both sides stay unmatched.
  EXPECT_EQ(in.cells("SELECT id, \"Name\", \"name 2\", w FROM data WHERE id IS NULL OR id IN ('3', '5') "
                     "ORDER BY ALL"),
            (Table{{"3", "<null>", "u", "t"},
                   {"5", "e", "<null>", "<null>"},
                   {"<null>", "d", "<null>", "<null>"},
                   {"<null>", "<null>", "n", "o"}}));
}

TEST_F(JoinFixture, PreviewRowsAreTextsWithinTheLimit) {
  auto rows = join_preview_rows(in.con(), left, right, left_cols, right_cols, "id", "key", "left", 50);
  ASSERT_TRUE(rows) << rows.error();
  // NULL arrives here as an empty text, unlike the "<null>" of Inputs::cells. The rows are sorted
  // first because the test does not rely on the order the join yields.
  EXPECT_EQ(sorted(*rows), (Table{{"", "d", "", ""},
                                  {"1", "a", "x", "p"},
                                  {"1", "a", "y", "q"},
                                  {"1", "a", "z", "r"},
                                  {"1", "b", "x", "p"},
                                  {"1", "b", "y", "q"},
                                  {"1", "b", "z", "r"},
                                  {"2", "c", "w", "s"},
                                  {"5", "e", "", ""}}));
  auto few = join_preview_rows(in.con(), left, right, left_cols, right_cols, "id", "key", "right", 2);
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(few->size(), 2u);
}

TEST_F(JoinFixture, KeyChecksCountValuesAndNulls) {
  auto keys = in.parquet("keys", "SELECT * FROM (VALUES ('a'), ('a'), ('a'), ('b'), ('b'), ('c'), (NULL), (NULL), "
                                 "('')) v(k)");
  auto distinct = in.parquet("distinct", "SELECT * FROM (VALUES ('a'), ('b'), (NULL)) v(k)");
  struct Case {
    std::string table;
    std::int64_t dupes, nulls;
  };
  // Duplicates are counted as distinct repeated values, not as surplus rows: in keys only 'a' and
  // 'b' repeat, which gives 2. The two NULLs are not a duplicate, and the empty string is not a
  // NULL.
  for (const auto& c : std::vector<Case>{{keys, 2, 2}, {distinct, 0, 1}, {right, 1, 1}}) {
    auto dupes = dupe_keys(in.con(), c.table, c.table == right ? "key" : "k");
    auto nulls = null_keys(in.con(), c.table, c.table == right ? "key" : "k");
    ASSERT_TRUE(dupes && nulls);
    EXPECT_EQ(*dupes, c.dupes) << c.table;
    EXPECT_EQ(*nulls, c.nulls) << c.table;
  }
}

TEST_F(JoinFixture, EngineErrorsAreReturnedAndLeaveNoTable) {
  // The left table has no column "nope", so the engine rejects the statement, and its message must
  // reach the caller with the column's name in it.
  auto missing = join_into(in.con(), "data", left, right, left_cols, right_cols, "nope", "key", "left");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::Kind::other);
  EXPECT_NE(missing.error().text.find("nope"), std::string::npos) << missing.error().text;
  EXPECT_TRUE(in.cells("SELECT table_name FROM information_schema.tables").empty());
  // The statement's sequence went with it, so the connection keeps working.
  EXPECT_TRUE(in.cells("SELECT sequence_name FROM duckdb_sequences()").empty());
  EXPECT_FALSE(join_preview(in.con(), left, "read_parquet('/nonexistent/x.parquet')", "id", "key", "left"));
  EXPECT_FALSE(join_preview_rows(in.con(), left, right, Names{"id", "gone"}, right_cols, "id", "key", "left", 5));
}

}  // namespace
}  // namespace zarnu::combine
