/*
 * Turns one engine reject into a reply row: the line number moves to the front, a plain sentence
 * fills `why`, and the line break inside the quoted field survives, escaped.
 */
#include "replies/reject_row.hpp"

#include <gtest/gtest.h>

namespace zarnu::engine {
namespace {

TEST(RejectRow, KeepsTheKeyOrderAndTheWholeLine) {
  Reject reject{"b", "TOO MANY COLUMNS", "1,2,\"x\ny\",4", "first", 7};
  auto rows = replies::reject_rows({reject});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(
      replies::to_json(rows[0]).dump(),
      R"({"line":7,"column":"b","kind":"TOO MANY COLUMNS","text":"1,2,\"x\ny\",4","why":"This line has more values than there are columns."})");
}

}  // namespace
}  // namespace zarnu::engine
