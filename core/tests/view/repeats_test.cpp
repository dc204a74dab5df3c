// The repeats of a view on some columns, counted in one statement, against what one more dedupe step removes.
#include "view/repeats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "view/paging.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using test::database;
using test::view_of;

// Each case is checked twice: against a count worked out by hand, and against the drop in row
// count when a dedupe on the same columns is added as the last step.
TEST(ViewRepeats, CountWhatOneMoreDedupeRemoves) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'x', 'p', '1'), (1, 'x', 'p', '1'), (2, 'x', 'q', '1'), "
      "(3, NULL, 'p', '2'), (4, NULL, 'p', '2'), (5, '', 'p', '2'), (6, 'y', NULL, '3')) v(__rid, a, b, c)");
  const std::vector<std::string> cols = {"a", "b", "c"};
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::string> on;
    std::uint64_t repeats;
  };
  // On column a, the three x rows give 2 repeats and the two NULL rows give 1, so 3; the empty
  // string is a key of its own, apart from NULL. With b dropped, whole rows compare a and c, so
  // row 2 also repeats row 0 and the count rises from 2 to 3.
  const std::vector<Case> cases = {
      {"one column, NULL keys together", {}, {"a"}, 3},
      {"two columns", {}, {"a", "b"}, 2},
      {"whole rows for no columns", {}, {}, 2},
      {"nothing repeats", {Op::Filter{"b", "equals", "q"}}, {"a"}, 0},
      {"after a filter", {Op::Filter{"b", "equals", "p"}}, {"a"}, 2},
      {"masked keys compare clear values", {Op::Mask{"a", "full"}}, {"a"}, 3},
      {"a dropped column is not in the whole row", {Op::DropColumn{"b"}}, {}, 3},
      {"after deleted rows", {Op::DeleteRows{{0}}}, {"a"}, 2},
  };
  for (const Case& c : cases) {
    const state::View view = view_of(c.ops);
    auto counted = repeats(con, cols, view, c.on);
    ASSERT_TRUE(counted) << c.name << ": " << counted.error();
    EXPECT_EQ(*counted, c.repeats) << c.name;
    // The dedupe compiler agrees.
    std::vector<Op> more = c.ops;
    more.push_back(Op::Dedupe{c.on});
    auto before = count(con, cols, view);
    auto after = count(con, cols, view_of(more));
    ASSERT_TRUE(before && after) << c.name;
    // A dedupe can only remove rows, so the subtraction does not go below zero.
    EXPECT_EQ(*before - *after, c.repeats) << c.name;
  }
}

}  // namespace
}  // namespace zarnu::view
