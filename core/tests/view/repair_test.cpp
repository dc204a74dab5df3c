/*
 * Checks how rejected lines of a file are turned back into rows of a view. A line is split into
 * fields, fitted to the table's width, and expressed as view operations: computed columns for
 * surplus values first, then one step adding the rows. The columns find their rows by id, so the
 * number of rows added earlier has to be passed in correctly. The last test runs the resulting
 * operations in the engine to show that values and rows meet.
 */
#include "view/repair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using Fields = std::vector<std::string>;
using Table = std::vector<std::vector<std::string>>;

const std::uint64_t BASE = state::ADDED_ROW_BASE;

TEST(ViewRepair, SplitLineReadsOneRecord) {
  // There is no result without fields: an empty line gives one empty field, and a lone line break
  // comes back as the field itself.
  const struct {
    std::string line;
    Fields fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"x,\"say \"\"hi\"\", ok\",z", {"x", "say \"hi\", ok", "z"}},
      {"", {""}},
      {"\r\n", {"\r\n"}},
      {"a,,", {"a", "", ""}},
      {"a,\"two\nlines\",b", {"a", "two\nlines", "b"}},  // a record holding a quoted break stays whole
      {"a,b\r\nc,d", {"a", "b"}},                        // only the first record
      {"a,\"never closed,b", {"a,\"never closed,b"}},    // unreadable as CSV: the whole line
      {"ab\"c,d", {"ab\"c", "d"}},                       // a quote inside an unquoted field is a byte
  };
  for (const auto& c : cases) EXPECT_EQ(split_line(c.line), c.fields) << c.line;
}

TEST(ViewRepair, RowsArePaddedAndCutUnlessKept) {
  EXPECT_EQ(repair_row("x,y", 3, false), (Fields{"x", "y", ""}));
  EXPECT_EQ(repair_row("a,b,c,d", 3, false), (Fields{"a", "b", "c"}));
  EXPECT_EQ(repair_row("a,b,c,d", 3, true), (Fields{"a", "b", "c", "d"}));
  // Padding applies whether or not surplus values are kept.
  EXPECT_EQ(repair_row("", 2, true), (Fields{"", ""}));
}

TEST(ViewRepair, StepsForSurplusValuesThenTheRows) {
  const std::vector<std::string> cols = {"p", "q", "r"};
  const std::vector<RejectedLine> lines = {{7, "a,b,c,d"}, {9, "x,y"}};
  // The rows are cut to three values even when surplus is kept, because the fourth value, d,
  // travels in the added column instead.
  const Op rows = Op::AddRows{{{"a", "b", "c"}, {"x", "y", ""}}, {7, 9}, std::nullopt};

  EXPECT_EQ(
      repair_ops(cols, lines, true, 0),
      (std::vector<Op>{
          Op::AddColumn{"column 4", "CASE __rid WHEN " + std::to_string(BASE) + " THEN 'd' ELSE '' END", std::nullopt},
          rows}));
  EXPECT_EQ(repair_ops(cols, lines, false, 0), (std::vector<Op>{rows}));
  EXPECT_TRUE(repair_ops(cols, {}, true, 0).empty());

  // An empty surplus position makes no column; values are quoted for SQL; ids follow rows added before.
  const std::vector<RejectedLine> sparse = {{1, "a,b,c,,it's"}, {2, "a,b,c,,"}};
  // Position 4 is empty in both lines, so the only column made is for position 5. Five rows were
  // added before, so the first line's row has id BASE + 5; the second line has no surplus value
  // and gets no WHEN.
  const auto ops = repair_ops(cols, sparse, true, 5);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(std::get<Op::AddColumn>(ops[0].v),
            (Op::AddColumn{"column 5", "CASE __rid WHEN " + std::to_string(BASE + 5) + " THEN 'it''s' ELSE '' END",
                           std::nullopt}));
}

TEST(ViewRepair, SurplusNamesAvoidColumnsInUse) {
  const std::vector<RejectedLine> lines = {{1, "a,b,c,d"}};
  // Taking the front relies on the surplus column coming before the rows. Each list passed in has
  // three names, so d is always the fourth value.
  const auto name_with = [&](std::vector<std::string> cols) {
    return std::get<Op::AddColumn>(repair_ops(cols, lines, true, 0).front().v).name;
  };
  EXPECT_EQ(name_with({"p", "column 4", "r"}), "column 4 (2)");
  EXPECT_EQ(name_with({"column 4 (2)", "column 4", "r"}), "column 4 (3)");
  // The engine reads names without regard to letter case, so those are taken too.
  EXPECT_EQ(name_with({"p", "COLUMN 4", "r"}), "column 4 (2)");
  // A computed column of that name, as an earlier recovery leaves, is taken without widening the table.
  const std::vector<std::string> computed = {"column 4"};
  const auto ops = repair_ops(std::vector<std::string>{"p", "q", "r"}, lines, true, 0, computed);
  EXPECT_EQ(std::get<Op::AddColumn>(ops.front().v).name, "column 4 (2)");
  // Had the computed name counted toward the width, the row would have kept d as a fourth value.
  EXPECT_EQ(std::get<Op::AddRows>(ops.back().v).rows, (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
}

TEST(ViewRepairRun, SurplusValuesSitOnTheirOwnRowsAfterEarlierAddedRows) {
  auto con = view::test::database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, 'a' || i AS p, 'b' || i AS q FROM range(2) r(i)");
  const std::vector<std::string> cols = {"p", "q"};
  // The pasted row takes id BASE, so repair_ops is told that one row came before. With 0 it would
  // tie w to BASE, and the value would show up on the pasted row instead of on u,v.
  std::vector<Op> ops = {Op::Paste{{}, {{"pasted", "row"}}}};
  for (auto& op : repair_ops(cols, std::vector<RejectedLine>{{3, "u,v,w"}, {4, "s,t"}}, true, 1))
    ops.push_back(std::move(op));
  const auto view = view::test::view_of(ops);
  EXPECT_EQ(view::test::cells(con, "SELECT __rid - " + std::to_string(BASE) + ", p, q, \"column 3\" FROM " +
                                       base_relation(cols, view).value_or("") +
                                       " WHERE __rid >= " + std::to_string(BASE) + " ORDER BY __rid"),
            (Table{{"0", "pasted", "row", ""}, {"1", "u", "v", "w"}, {"2", "s", "t", ""}}));
}

}  // namespace
}  // namespace zarnu::view
