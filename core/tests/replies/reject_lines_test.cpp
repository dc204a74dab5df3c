/*
 * Checks two steps in dealing with rejected CSV lines: fetching chosen ones by line number, and
 * counting their fields to plan a repair. The fetch reads a small reject table made by hand in
 * memory, while plan_repair takes the lines directly and needs no database.
 */
#include "replies/reject_lines.hpp"

#include <gtest/gtest.h>

#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::replies {
namespace {

// Far more lines rejected than kept, and one line number kept twice: only the kept ones are found, each once.
TEST(RejectLines, FindsTheChosenKeptLinesOnceEach) {
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con) << con.error();
  auto made = con->exec(
      "CREATE TABLE __rejects(line BIGINT, column_name VARCHAR, error_type VARCHAR, csv_line VARCHAR, "
      "error_message VARCHAR); INSERT INTO __rejects VALUES (5, '', 'TOO MANY COLUMNS', 'e,f,\"g\nh\"', ''), "
      "(3, '', 'MISSING COLUMNS', 'c', ''), (5, '', 'CAST', 'again', ''), (7, '', 'CAST', 'x', ''); "
      "CREATE TABLE __rejects_info(total BIGINT, captured BOOLEAN); INSERT INTO __rejects_info VALUES "
      "(1000000000000, true);");
  ASSERT_TRUE(made) << made.error();
  const std::vector<std::uint64_t> wanted = {5, 3, 5, 99, 1000000};
  auto found = reject_lines(*con, wanted);
  ASSERT_TRUE(found) << found.error();
  // The record kept whole, its quoted line break included.
  EXPECT_EQ(*found, (std::vector<view::RejectedLine>{{3, "c"}, {5, "e,f,\"g\nh\""}}));
  EXPECT_EQ(reject_lines(*con, std::vector<std::uint64_t>{}).value(), std::vector<view::RejectedLine>{});
}

TEST(RejectLines, APlanCountsFieldsAgainstTheColumns) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> plan;  // fields, columns, short, long, extra columns
  };
  // In the first case the lines have 3, 5 and 7 fields against 5 columns: one short, one long, and
  // 7 - 5 = 2 extra columns. A quoted comma does not split a field, and a quote that is never
  // closed takes the rest of its line as one field. With 3 fields at most, the extra columns are
  // 0, not negative.
  const std::vector<Case> cases = {
      {{"a,b,c", "a,b,c,d,e", "a,b,c,d,e,f,g"}, {7, 5, 1, 1, 2}},
      {{"a,b,c", "a,b,c,d,e,f,g", "a,b,c,d,e,f"}, {7, 5, 1, 2, 2}},
      {{"a,\"b,c\",d", "\"never closed,a,b,c,d,e"}, {3, 5, 2, 0, 0}},
      {{}, {0, 5, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<view::RejectedLine> lines;
    for (const auto& text : c.lines) lines.emplace_back(lines.size() + 1, text);
    const RepairPlan p = plan_repair(5, lines);
    EXPECT_EQ((std::vector<std::uint64_t>{p.most_fields, p.columns, p.short_lines, p.long_lines, p.extra_columns}),
              c.plan)
        << (c.lines.empty() ? "" : c.lines.front());
  }
}

}  // namespace
}  // namespace zarnu::replies
