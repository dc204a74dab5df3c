/*
 * Feeds hand-written JSON trees to walk and checks what it gives back. A refused tree gives a
 * sentence for the user and an accepted one gives nullopt, so each check compares the result with
 * one or the other. The first test covers unknown kinds and damaged fields, the second the depth
 * limit.
 */
#include "query_guard/walk.hpp"

#include <gtest/gtest.h>

namespace zarnu::query_guard {
namespace {

using nlohmann::json;

// Trees no text of today's engine gives: kinds a later engine may add, and damaged names.
TEST(Walk, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* tree;
    const char* sentence;
  };
  const Case cases[] = {
      {R"({"type": "SELECT_NODE", "modifiers": [], "cte_map": {"map": [{"key": 7, "value": {}}]}})",
       "Invalid named query."},
      {R"({"type": "SELECT_NODE", "modifiers": [], "cte_map": {"map": [{"value": {}}]}})", "Invalid named query."},
      {R"({"type": "GRAPH_NODE", "modifiers": []})", "Use a single SELECT query or a spreadsheet formula."},
      {R"({"type": "COLUMN_DATA", "alias": "", "sample": null})", "Queries can only use the current spreadsheet view."},
      {R"({"type": "DELIM_GET", "alias": "", "sample": null})", "Queries can only use the current spreadsheet view."},
      {R"({"class": "MACRO_CALL", "type": "FUNCTION"})", "This expression is not supported in a spreadsheet."},
      {R"({"id": "VARCHAR", "type_info": {"type": "STRING_TYPE_INFO", "extension_info": {"name": "x"}}})",
       "This data type is not available in spreadsheet queries."},
      {R"({"type": "BASE_TABLE", "sample": null, "table_name": 3})",
       "Queries can only use the current spreadsheet view."},
  };
  // The whole sentence is compared, so a tree refused for a reason other than the one listed fails
  // as well.
  for (const auto& c : cases) EXPECT_EQ(walk(json::parse(c.tree), {"view"}, false, 0), c.sentence) << c.tree;
}

TEST(Walk, CountsEveryArrayAndObjectTowardsTheDepth) {
  // Wraps the number 1 in the given count of arrays; 0 gives the bare number.
  auto nested = [](int levels) {
    json node = 1;
    for (int i = 0; i < levels; ++i) node = json::array({node});
    return node;
  };
  // A value inside n arrays stands at depth n.
  EXPECT_EQ(walk(nested(128), {}, false, 0), std::nullopt);
  EXPECT_EQ(walk(nested(129), {}, false, 0), "This expression is nested too deeply.");
  // The last argument is the depth already used: 120 + 10 = 130 is past 128, though ten arrays
  // alone would pass.
  EXPECT_EQ(walk(nested(10), {}, false, 120), "This expression is nested too deeply.");
}

}  // namespace
}  // namespace zarnu::query_guard
