/*
 * Covers comparing two tables by key, where a row is added, removed, changed or unchanged. The
 * first tests fix the SQL text, the result's column names and the JSON form without a database.
 * The fixture tests then run the counts, the written table and the preview over the same two small
 * inputs, and their results must agree. Rows with equal keys are paired in every combination, so a
 * key repeated on both sides yields several result rows.
 */
#include "combine/compare.hpp"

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

TEST(CompareNames, FieldsAndTheirTests) {
  // Neither key is compared (the right key's name not even as a left column), nor a name only one side has,
  // nor one whose letter case differs.
  EXPECT_EQ(compare_fields(Names{"id", "a", "rk", "B", "c"}, Names{"rk", "a", "id", "b", "c"}, "id", "rk"), (Names{"a", "c"}));
  // With no field to compare the test is the constant false, which keeps the CASE valid and lets
  // no matched pair count as changed.
  EXPECT_EQ(differs_sql(Names{}), "false");
  // IS DISTINCT FROM yields true or false even for NULL: two NULLs are equal, and NULL differs
  // from an empty string. A plain <> would yield NULL in both cases.
  EXPECT_EQ(differs_sql(Names{"a", "q\"x"}), "a.\"a\" IS DISTINCT FROM b.\"a\" OR a.\"q\"\"x\" IS DISTINCT FROM b.\"q\"\"x\"");
  // The __has checks must come first. On a row found on one side only, the other side's columns
  // are all NULL, so the field test could call it changed.
  EXPECT_EQ(status_sql(Names{"a"}),
            "CASE WHEN a.__has IS NULL THEN 'added' WHEN b.__has IS NULL THEN 'removed' WHEN a.\"a\" IS DISTINCT FROM "
            "b.\"a\" THEN 'changed' ELSE 'unchanged' END");
}

TEST(CompareNames, StatusAndOtherNamesNeverClash) {
  struct Case {
    Names left, right;
    std::string left_key;
    Names columns;
  };
  // The status column follows the key and tries "status", then "compare status", then a numbered
  // form. In the last case the right x cannot be "x (other)", a left column, so it becomes "x
  // (other) 2".
  const std::vector<Case> cases = {
      {{"id", "v"}, {"id", "v"}, "id", {"id", "status", "v", "v (other)"}},
      {{"id", "status"}, {"id", "status"}, "id", {"id", "compare status", "status", "status (other)"}},
      {{"id", "status", "compare status"},
       {"id", "status", "compare status"},
       "id",
       {"id", "compare status 2", "status", "status (other)", "compare status", "compare status (other)"}},
      {{"status", "v"}, {"status", "v"}, "status", {"status", "compare status", "v", "v (other)"}},
      // Letter case aside, the engine would take these for the same name.
      {{"Status", "v"}, {"Status", "v"}, "Status", {"Status", "compare status", "v", "v (other)"}},
      {{"id", "STATUS"}, {"id", "STATUS"}, "id", {"id", "compare status", "STATUS", "STATUS (other)"}},
      // A left status the right lacks is not in the result, so it takes no name.
      {{"id", "status"}, {"id"}, "id", {"id", "status"}},
      {{"id", "x", "x (other)"},
       {"id", "x", "x (other)"},
       "id",
       {"id", "status", "x", "x (other) 2", "x (other)", "x (other) (other)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_columns(c.left, c.right, c.left_key, c.left_key), c.columns) << c.left[1];
    // The name reported on its own must equal the second column of the full list, or a query on
    // the status would read another column.
    EXPECT_EQ(compare_status_name(c.left, c.right, c.left_key, c.left_key), c.columns[1]);
  }
}

TEST(CompareNames, JsonForm) {
  // Eight different numbers make any swapped pair of counts visible, and the quote in the second
  // field checks escaping.
  CompareStats stats{1, 2, 3, 4, 5, 6, 7, 8, {"a", "b\"c"}};
  json::Writer w;
  write(w, stats);
  EXPECT_EQ(w.text(),
            "{\"added\":1,\"removed\":2,\"changed\":3,\"unchanged\":4,\"left_dupe_keys\":5,\"right_dupe_keys\":6,"
            "\"left_null_keys\":7,\"right_null_keys\":8,\"fields\":[\"a\",\"b\\\"c\"]}");
}

// Keys: 1 same, 2 changed (NULL against ""), 3 same with NULL on both sides, 4 left only, 5 right only, a NULL key
// on each side, and 6 twice on both sides (one pair of the four differs... by its own values).
class CompareFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data has its own status column, which forces the result's to be "compare status".
    // only_left and only_right each exist on one side, so they are not compared.
    left = in.parquet("left", "SELECT * FROM (VALUES ('1', 'a', 'x', 'l1'), ('2', NULL, 'x', 'l2'), "
                              "('3', NULL, NULL, 'l3'), ('4', 'd', 'x', 'l4'), (NULL, 'n', 'x', 'l5'), "
                              "('6', 'p', 'x', 'l6'), ('6', 'q', 'x', 'l7')) v(id, v, status, only_left)");
    right = in.parquet("right", "SELECT * FROM (VALUES ('1', 'a', 'x', 'r1'), ('2', '', 'x', 'r2'), "
                                "('3', NULL, NULL, 'r3'), ('5', 'e', 'x', 'r4'), (NULL, 'n', 'x', 'r5'), "
                                "('6', 'p', 'x', 'r6'), ('6', 'p', 'x', 'r7')) v(rid, v, status, only_right)");
  }
  Inputs in;
  std::string left, right;
  const Names left_cols = {"id", "v", "status", "only_left"}, right_cols = {"rid", "v", "status", "only_right"};
};

TEST_F(CompareFixture, CountsStatusesAndKeyChecks) {
  auto stats = compare_preview(in.con(), left, right, left_cols, right_cols, "id", "rid");
  ASSERT_TRUE(stats) << stats.error();
  // 6 pairs four ways: (p,p) twice unchanged, (q,p) twice changed.
  EXPECT_EQ(*stats, (CompareStats{2, 2, 3, 4, 1, 1, 1, 1, {"v", "status"}}));

  auto n = compare_into(in.con(), "data", left, right, left_cols, right_cols, "id", "rid");
  ASSERT_TRUE(n) << n.error();
  // The counts sum to 2 + 2 + 3 + 4 = 11, and the table must hold exactly that many rows.
  EXPECT_EQ(static_cast<std::uint64_t>(*n), stats->added + stats->removed + stats->changed + stats->unchanged);
  const Names names = compare_columns(left_cols, right_cols, "id", "rid");
  EXPECT_EQ(names, (Names{"id", "compare status", "v", "v (other)", "status", "status (other)"}));
  EXPECT_EQ(in.columns("data"), with_rid(names));
  in.expect_row_ids("data");
  // Keys are text, so id < '6' drops the four pairs of key 6 and leaves seven rows. NULL keys do
  // not match each other, so they appear as one added and one removed row.
  EXPECT_EQ(in.cells("SELECT id, \"compare status\", v, \"v (other)\" FROM data WHERE id IS NULL OR id < '6' "
                     "ORDER BY ALL"),
            (Table{{"1", "unchanged", "a", "a"},
                   {"2", "changed", "<null>", ""},
                   {"3", "unchanged", "<null>", "<null>"},
                   {"4", "removed", "d", "<null>"},
                   {"5", "added", "<null>", "e"},
                   {"<null>", "added", "<null>", "n"},
                   {"<null>", "removed", "n", "<null>"}}));
}

TEST_F(CompareFixture, PreviewPutsDifferencesFirst) {
  auto rows = compare_preview_rows(in.con(), left, right, left_cols, right_cols, "id", "rid", 50);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 11u);
  const Names order = {"changed", "added", "removed", "unchanged"};
  // The rank only moves forward. A status that returns after a later one has begun pushes it past
  // the end and fails the check below.
  std::size_t rank = 0;
  for (const auto& row : *rows) {
    ASSERT_EQ(row.size(), 6u);
    while (rank < order.size() && row[1] != order[rank]) ++rank;
    ASSERT_LT(rank, order.size()) << "out of order at " << row[0] << " " << row[1];
  }
  // The first three rows are sorted because the order within one status is not relied on. For key
  // 2 the preview shows both NULL and the empty string as empty text, so only the status reveals
  // the difference.
  Table changed(rows->begin(), rows->begin() + 3);
  EXPECT_EQ(sorted(changed), (Table{{"2", "changed", "", "", "x", "x"},
                                    {"6", "changed", "q", "p", "x", "x"},
                                    {"6", "changed", "q", "p", "x", "x"}}));
  // The key cell falls back to the right key on an added row.
  EXPECT_EQ((*rows)[3][0] + (*rows)[4][0], "5");

  auto few = compare_preview_rows(in.con(), left, right, left_cols, right_cols, "id", "rid", 2);
  ASSERT_TRUE(few);
  EXPECT_EQ(few->size(), 2u);
  // Three changed rows exist, so a limit of 2 must return changed rows only; cutting before
  // ordering could let other statuses in.
  EXPECT_EQ((*few)[1][1], "changed");
}

TEST_F(CompareFixture, NoSharedFieldsLeaveKeyAndStatus) {
  const Names l = {"id", "only_left"}, r = {"rid", "only_right"};
  auto stats = compare_preview(in.con(), left, right, l, r, "id", "rid");
  ASSERT_TRUE(stats) << stats.error();
  // The same seven matched pairs as before, now all unchanged: the 3 changed and 4 unchanged merge
  // once no field is compared.
  EXPECT_EQ(*stats, (CompareStats{2, 2, 0, 7, 1, 1, 1, 1, {}}));
  auto rows = compare_preview_rows(in.con(), left, right, l, r, "id", "rid", 50);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().size(), 2u);
  ASSERT_TRUE(compare_into(in.con(), "data", left, right, l, r, "id", "rid"));
  // The inputs still contain a status column, but the name lists passed in omit it, so the plain
  // name "status" is free.
  EXPECT_EQ(in.columns("data"), (Names{"__rid", "id", "status"}));
}

TEST_F(CompareFixture, AFailingStepFailsTheWhole) {
  // Both lists name zz, which makes it a shared field, but neither input has it. The query fails
  // and its error must name the column.
  auto missing = compare_preview(in.con(), left, right, Names{"id", "zz"}, Names{"rid", "zz"}, "id", "rid");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("zz"), std::string::npos) << missing.error().text;
  EXPECT_FALSE(compare_into(in.con(), "data", left, right, left_cols, right_cols, "nope", "rid"));
  // A failed write must leave no table behind, not even an empty one.
  EXPECT_TRUE(in.cells("SELECT table_name FROM information_schema.tables").empty());
}

}  // namespace
}  // namespace zarnu::combine
