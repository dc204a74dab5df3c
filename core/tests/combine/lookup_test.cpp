/*
 * Checks a lookup written as a correlated subquery, first its exact text and then its answers when
 * it runs once for each row of a table.
 */
#include "combine/lookup.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace zarnu::combine {
namespace {

TEST(Lookup, TheExpressionsTextQuotesEveryName) {
  EXPECT_EQ(lookup_sql("read_parquet('/w/s.parquet')", "__zl_1", "__zl_2", "say \"hi\""),
            "(SELECT min_by(t.\"__zl_2\", t.__zarnu_pos)          FROM read_parquet('/w/s.parquet') t          "
            "WHERE t.\"__zl_1\" = \"say \"\"hi\"\"\")");
  EXPECT_EQ(lookup_column(12), "__zl_12");
}

TEST(Lookup, FirstMatchByTheStoredPositionAndNullWithout) {
  test::Inputs in;
  // Stored out of position order: file order must not decide which match is first.
  const std::string snapshot = in.parquet(
      "snap", "SELECT * FROM (VALUES (3, 'a', 'z'), (1, 'a', 'x'), (2, 'b', 'y')) v(__zarnu_pos, __zl_1, __zl_2)");
  ASSERT_TRUE(in.con().exec("CREATE TABLE cur AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, NULL)) "
                            "v(n, id)"));
  const std::string expr = lookup_sql(snapshot, lookup_column(1), lookup_column(2), "id");
  // For 'a' the snapshot holds 'z' at position 3 and 'x' at position 1, so 'x' wins. The key 'c'
  // has no match and a NULL key equals nothing, so both give NULL.
  EXPECT_EQ(in.cells("SELECT n, " + expr + " FROM cur ORDER BY n"),
            (test::Table{{"1", "x"}, {"2", "y"}, {"3", "<null>"}, {"4", "<null>"}}));
}

}  // namespace
}  // namespace zarnu::combine
