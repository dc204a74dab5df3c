// Reading a view's rows: its order column, cells as text with NULL as "", and the size refusal before any row.
#include <gtest/gtest.h>

#include "engine/database.hpp"
#include "neardupes/rows.hpp"
#include "support/env.hpp"

namespace zarnu::neardupes {
namespace {

// Uses EXPECT because the ASSERT macros need a function that returns void. The connection is moved
// out to the caller, who then owns the database.
engine::Connection database(const std::string& sql) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  EXPECT_TRUE(con->exec(sql)) << sql;
  return std::move(*con);
}

TEST(NearDupesRows, ReadInViewOrderAsText) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 2::BIGINT, 'b', 1.5), (1, 0, NULL, 7), (2, 1, 'it''s', NULL)) "
      "v(__rid, __pos, \"the name\", n)");
  // The columns are asked for in another order than the table has them, and one name holds a
  // space, so quoting and cell order are both tested.
  const std::vector<std::string> cols = {"n", "the name"};
  auto rows = read_rows(con, "t", "__pos", cols);
  ASSERT_TRUE(rows) << rows.error();
  // Positions 0, 1, 2 belong to rids 1, 2, 0. The 7 shares a column with 1.5 and so reads as
  // "7.0".
  EXPECT_EQ(*rows, (std::vector<Row>{{1, 0, {"7.0", ""}}, {2, 1, {"", "it's"}}, {0, 2, {"1.5", "b"}}}));

  auto missing = read_rows(con, "t", "__pos", std::vector<std::string>{"nope"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("nope"), std::string::npos);
}

TEST(NearDupesRows, MoreThanTheLimitIsRefusedBeforeReading) {
  // range(500001) runs from 0 to 500000, one row over the limit.
  auto con = database("CREATE VIEW big AS SELECT range AS __rid, 'x' AS a FROM range(500001)");
  auto refused = read_rows(con, "big", "__rid", std::vector<std::string>{"a"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::too_large);
  EXPECT_EQ(refused.error(), "This is 500001 rows, more than can be compared at once (500000). Narrow it with a filter first.");
  // Dropping rid 0 leaves exactly 500,000 rows, which must pass. The source here is a subquery,
  // not a table name.
  auto limit = read_rows(con, "(SELECT * FROM big WHERE __rid > 0) v", "__rid", std::vector<std::string>{"a"});
  ASSERT_TRUE(limit) << limit.error();
  EXPECT_EQ(limit->size(), 500'000u);
  EXPECT_EQ(limit->back(), (Row{500'000, 500'000, {"x"}}));
}

}  // namespace
}  // namespace zarnu::neardupes
