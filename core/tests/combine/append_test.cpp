/*
 * Covers stacking one table under another, from the combined column list and its SQL text to the
 * written table, the counts and the preview. The name tests need no database. The fixture tests
 * write two small parquet inputs and pass the same relations and column lists to the append calls,
 * so counts, table and preview can be held against each other. Row order matters throughout: left
 * rows come first and __rid numbers them on into the right rows.
 */
#include "combine/append.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace zarnu::combine {
namespace {

using test::Inputs;
using test::Table;
using test::with_rid;
using Names = std::vector<std::string>;

TEST(AppendNames, CombinedColumnsAndTheirSql) {
  struct Case {
    Names left, right, combined;
  };
  // In the last case "name 2" pairs exactly, while the right "name" differs from "Name" only in
  // case and needs a new name. Since "name 2" is taken, it becomes "name 3".
  const std::vector<Case> cases = {
      {{"id", "name"}, {"name", "amount"}, {"id", "name", "amount"}},
      {{"a", "b", "c"}, {"c", "a"}, {"a", "b", "c"}},
      // Paired by exact name only, yet kept apart where the engine would take them for one.
      {{"id", "Name"}, {"name", "id"}, {"id", "Name", "name 2"}},
      {{"Name", "name 2"}, {"name", "name 2"}, {"Name", "name 2", "name 3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(append_cols(c.left, c.right), c.combined) << c.right[0];

  // Both halves list the same columns in the same order, because UNION ALL matches by position. A
  // side without a column supplies NULL for it, and a quote inside a name is doubled.
  EXPECT_EQ(append_sql("L", "R", Names{"id", "q\"x"}, Names{"q\"x", "amount"}),
            "SELECT \"id\" AS \"id\", \"q\"\"x\" AS \"q\"\"x\", NULL AS \"amount\" FROM L UNION ALL "
            "SELECT NULL AS \"id\", \"q\"\"x\" AS \"q\"\"x\", \"amount\" AS \"amount\" FROM R");
  // The right half reads its own "name" but outputs it as "name 2", so the source name and the
  // result name must be kept apart.
  EXPECT_EQ(append_sql("L", "R", Names{"Name"}, Names{"name"}),
            "SELECT \"Name\" AS \"Name\", NULL AS \"name 2\" FROM L UNION ALL "
            "SELECT NULL AS \"Name\", \"name\" AS \"name 2\" FROM R");
}

class AppendFixture : public ::testing::Test {
 protected:
  // "Name" and "name" differ only in case, so the two inputs share no column and the result has
  // four. The NULL amount for 'ff' is source data, not filler.
  void SetUp() override {
    left = in.parquet("left", "SELECT * FROM (VALUES ('1', 'al'), ('2', 'bo'), ('3', 'cy')) v(id, Name)");
    right = in.parquet("right", "SELECT * FROM (VALUES ('dd', '10'), ('ee', '20'), ('ff', NULL), ('gg', '40')) "
                                "v(name, amount)");
  }
  Inputs in;
  std::string left, right;
  const Names left_cols = {"id", "Name"}, right_cols = {"name", "amount"};
};

TEST_F(AppendFixture, TableKeepsLeftRowsFirstWithNullsWhereASideLacksAColumn) {
  auto stats = append_stats(in.con(), left, right);
  ASSERT_TRUE(stats) << stats.error();
  // Three left and four right rows give 7 result rows; the two zeros between them show that an
  // append reports nothing there.
  EXPECT_EQ(*stats, (JoinStats{3, 4, 0, 0, 7}));

  auto n = append_into(in.con(), "data", left, right, left_cols, right_cols);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 7);
  EXPECT_EQ(in.columns("data"), with_rid(append_cols(left_cols, right_cols)));
  in.expect_row_ids("data");
  EXPECT_EQ(in.cells("SELECT * FROM data ORDER BY __rid"), (Table{{"0", "1", "al", "<null>", "<null>"},
                                                                  {"1", "2", "bo", "<null>", "<null>"},
                                                                  {"2", "3", "cy", "<null>", "<null>"},
                                                                  {"3", "<null>", "<null>", "dd", "10"},
                                                                  {"4", "<null>", "<null>", "ee", "20"},
                                                                  {"5", "<null>", "<null>", "ff", "<null>"},
                                                                  {"6", "<null>", "<null>", "gg", "40"}}));
  // Written again over the table it replaces.
  ASSERT_TRUE(append_into(in.con(), "data", right, left, right_cols, left_cols));
  // With the sides swapped, the four right rows take ids 0 to 3. Id 4 is the first row of the old
  // left input, whose "Name" value is not in "name", hence the NULL.
  EXPECT_EQ(in.cells("SELECT __rid, name FROM data WHERE __rid IN (0, 3, 4) ORDER BY __rid"),
            (Table{{"0", "dd"}, {"3", "gg"}, {"4", "<null>"}}));
}

TEST_F(AppendFixture, RowIdsStayInOrderOverManyRowGroupsAndAReaderColumnName) {
  auto big_left = in.parquet("big_l", "SELECT range::VARCHAR AS v FROM range(300000)");
  auto big_right = in.parquet("big_r", "SELECT (range + 300000)::VARCHAR AS v FROM range(200000)");
  ASSERT_TRUE(append_into(in.con(), "data", big_left, big_right, Names{"v"}, Names{"v"}));
  // Each v holds the position its row should get, 0 to 299999 on the left and 300000 to 499999 on
  // the right, so one misplaced row would make the second count nonzero.
  EXPECT_EQ(in.cells("SELECT count(*), count(*) FILTER (WHERE __rid::VARCHAR <> v) FROM data"), (Table{{"500000", "0"}}));

  // A source column under the reader's row-number name must keep its values.
  auto named = in.parquet("named", "SELECT * FROM (VALUES ('x'), ('y')) v(file_row_number)");
  ASSERT_TRUE(append_into(in.con(), "data", named, named, Names{"file_row_number"}, Names{"file_row_number"}));
  EXPECT_EQ(in.cells("SELECT * FROM data ORDER BY __rid"), (Table{{"0", "x"}, {"1", "y"}, {"2", "x"}, {"3", "y"}}));
}

TEST_F(AppendFixture, PreviewShowsTheLeftRowsFirst) {
  auto rows = append_preview_rows(in.con(), left, right, left_cols, right_cols, 50);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 7u);
  // The preview has no __rid cell and shows NULL as empty text.
  EXPECT_EQ((*rows)[0], (Names{"1", "al", "", ""}));
  auto hundred = in.parquet("hundred", "SELECT range::VARCHAR AS id, 'n' AS Name FROM range(100)");
  auto first = append_preview_rows(in.con(), hundred, right, left_cols, right_cols, 50);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 50u);
  // A right row has an empty second cell, so 'n' in each of the 50 rows shows the limit was filled
  // from the left input alone.
  for (const auto& row : *first) EXPECT_EQ(row[1], "n");
  EXPECT_FALSE(append_stats(in.con(), left, "read_parquet('/nonexistent/r.parquet')"));
}

}  // namespace
}  // namespace zarnu::combine
