/*
 * Feeds fetch_ids queries on an in-memory database and checks that the first column comes back as
 * unsigned 64-bit ids in the query's order, whatever its integer type. NULL, negative, text and
 * decimal values must come back as errors.
 */
#include "engine/row_ids.hpp"

#include <gtest/gtest.h>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::engine {
namespace {

TEST(RowIds, ReadEveryIntegerTypeInOrderAndRefuseWhatIsNoRowId) {
  auto con = memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  using Ids = std::vector<std::uint64_t>;
  struct Case {
    const char* sql;
    Ids ids;
  };
  // More rows than one chunk of the engine, read back in the query's own order.
  Ids many;
  // The test compares before it decrements, so the body sees 4999 down to 0 and the unsigned
  // counter still ends the loop.
  for (std::uint64_t i = 5000; i-- > 0;) many.push_back(i);
  const std::vector<Case> cases = {
      {"SELECT i::BIGINT FROM range(5000) r(i) ORDER BY i DESC", many},
      {"SELECT 18446744073709551615::UBIGINT", {18446744073709551615u}},
      {"SELECT x FROM (VALUES (3::INTEGER), (1)) v(x)", {3, 1}},
      {"SELECT 7::UINTEGER, 'extra'", {7}},
      {"SELECT 1::BIGINT WHERE false", {}},
  };
  for (const Case& c : cases) {
    auto ids = fetch_ids(*con, c.sql);
    ASSERT_TRUE(ids) << c.sql << ": " << ids.error().text;
    EXPECT_EQ(*ids, c.ids) << c.sql;
  }
  for (const char* bad : {"SELECT NULL::BIGINT", "SELECT -1::BIGINT", "SELECT 'a'", "SELECT 1.5"}) {
    auto ids = fetch_ids(*con, bad);
    ASSERT_FALSE(ids) << bad;
    EXPECT_EQ(ids.error().kind, Failure::Kind::other) << bad;
  }
  // SQL that cannot run is reported through the same error value, with the engine's message kept
  // in its text.
  auto broken = fetch_ids(*con, "SELECT nope FROM nowhere");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text.find("nowhere"), std::string::npos) << broken.error().text;
}

}  // namespace
}  // namespace zarnu::engine
