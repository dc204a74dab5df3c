// Pasting, painting, filling down and finding in the grid through the command runner, with the cells checked
// through fetch_rows.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_fixture.hpp"

namespace zarnu::commands {
namespace {

using nlohmann::json;
using testing::cmd;
using testing::WAIT;
using testing::op;

// Runs grid edits and searches on small CSV files through the command runner and reads the cells
// back to see what was really written. CellScripts::run opens the file, waits for its load and
// drops those three replies, so r[n] answers a test's n-th line, WAIT included. An edit that is
// accepted answers with the id of the node it recorded, counting up from 1, while a refused one
// uses up no id; many expected numbers rest on that. Edits are followed by WAIT where the next
// line reads the changed rows.
std::string fetch(std::uint64_t start, std::size_t count) {
  return cmd("fetch_rows", {{"start", start}, {"count", count}});
}
// A null col searches all columns. from is the cursor's row, which is itself looked at last; -1
// stands for no cursor, so a forward search begins at row 0 and a backward one has to wrap to the
// last row.
std::string find(const std::string& needle, json col, std::int64_t from, bool backward = false,
                 bool case_sensitive = false) {
  return cmd("find_cell", {{"needle", needle},
                           {"col", std::move(col)},
                           {"from", from},
                           {"backward", backward},
                           {"caseSensitive", case_sensitive}});
}
// With a null start the cell at from is the source and only the cells below it are written. With a
// number, the cell at from is written too and takes that number. copy = false is no promise to
// count: a source without digits is copied, and the reply's "mode" tells which was done.
std::string fill(const std::string& col, std::uint64_t from, bool copy, json start = nullptr) {
  return cmd("fill_down", {{"col", col}, {"from", from}, {"copy", copy}, {"start", std::move(start)}});
}

// The cells of a fetch_rows reply, row by row.
std::vector<std::vector<std::string>> cells(const json& reply) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : reply["ok"]["rows"]) out.push_back(row["cells"].get<std::vector<std::string>>());
  return out;
}
// Picks the column by its position in the sheet, not by name.
std::vector<std::string> column(const json& reply, std::size_t c) {
  std::vector<std::string> out;
  for (const auto& row : reply["ok"]["rows"]) out.push_back(row["cells"][c].get<std::string>());
  return out;
}

class CellScripts : public ::testing::Test {
 protected:
  CellScripts() { std::filesystem::create_directories(cli.root() / "files"); }
  // Binary mode keeps each "\n" as one byte on every platform.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = cli.root() / "files" / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Opens the file, waits for its load, then runs the lines; the replies of the lines only.
  std::vector<json> run(const std::filesystem::path& csv, std::vector<std::string> lines) {
    lines.insert(lines.begin(),
                 {cmd("pick_open", {{"options", json::object()}}), cmd("open_file", {{"path", csv.string()}}), WAIT});
    auto result = cli.run(lines, json::array({csv.string()}));
    EXPECT_EQ(result.replies.size(), lines.size()) << result.errors;
    // The min keeps the erase within range when the run ended before it gave three replies.
    result.replies.erase(result.replies.begin(),
                         result.replies.begin() + std::min<std::size_t>(3, result.replies.size()));
    return result.replies;
  }
  testing::CliRunner cli;
};

const char* FIVE = "name,city,amount\np0,Oslo,1\np1,Rome,2\np2,Oslo,3\np3,Rome,4\np4,Oslo,5\n";

TEST_F(CellScripts, APasteOverTheLastRowWritesItsCellsAndAddsTheRest) {
  auto csv = write("five.csv", FIVE);
  // The block starts in the last row, so its first line overwrites city and amount of p4 and the
  // other two become rows 5 and 6. The one-cell line "Pisa" leaves its amount empty, and also
  // keeps the braces a JSON array: if every line were a pair of strings, they would be read as an
  // object.
  auto r = run(csv, {cmd("paste_at", {{"start", 4}, {"col", 1}, {"block", {{"Bern", "40"}, {"Nice", "50"}, {"Pisa"}}}}),
                     WAIT, fetch(0, 10),
                     // Past the end every row is new.
                     cmd("paste_at", {{"start", 99}, {"col", 0}, {"block", {{"q9"}}}}), WAIT, fetch(7, 5)});
  ASSERT_EQ(r.size(), 6u);
  // One node for the whole paste, although it both overwrites cells and adds rows.
  EXPECT_EQ(r[0], json({{"ok", 1}}));
  EXPECT_EQ(r[1]["ok"]["view_rows"], 7);
  const auto rows = cells(r[2]);
  ASSERT_EQ(rows.size(), 7u) << r[2];
  EXPECT_EQ(rows[3], (std::vector<std::string>{"p3", "Rome", "4"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"p4", "Bern", "40"}));
  // The cells to the left of the pasted block stay empty in a new row.
  EXPECT_EQ(rows[5], (std::vector<std::string>{"", "Nice", "50"}));
  EXPECT_EQ(rows[6], (std::vector<std::string>{"", "Pisa", ""}));
  EXPECT_EQ(r[3], json({{"ok", 2}}));
  // Start 99 does not leave a gap: the row lands directly after the seven present, and the fetch
  // of five rows from 7 returns just that one.
  EXPECT_EQ(cells(r[5]), (std::vector<std::vector<std::string>>{{"q9", "", ""}}));
}

TEST_F(CellScripts, PastesThatCannotLandAreRefusedAndRecordNothing) {
  auto csv = write("five.csv", FIVE);
  auto paste = [](std::size_t col, json block) {
    return cmd("paste_at", {{"start", 4}, {"col", col}, {"block", std::move(block)}});
  };
  // Replies 0 to 5 are refusals for width or emptiness, 6 is the new column and 7 the paste that
  // reaches it. That last block is spelled with json::array because braces around pairs of strings
  // would make an object.
  auto r = run(csv, {paste(1, {{"a", "b", "c"}}), paste(2, {{"a"}, {"a", "b"}}), paste(3, {{"a"}}), paste(7, {{"a"}}),
                     paste(0, json::array()), paste(0, {json::array()}),
                     op({{"type", "add_column"}, {"name", "total"}, {"expr", "amount * 2"}}),
                     // The computed column is the fourth: new rows cannot hold it, existing ones could.
                     paste(2, json::array({json::array({"9", "x"}), json::array({"8", "y"})})), WAIT, fetch(4, 5)});
  ASSERT_EQ(r.size(), 10u);
  const std::string tail =
      " from the cursor to the edge of the sheet. Nothing was pasted. Click a cell further left, "
      "or insert columns first.";
  EXPECT_EQ(r[0], json({{"err", "This paste is 3 columns wide, but only 2 columns fit" + tail}}));
  // The widest line counts: the first line of this block is one cell wide and would have fit.
  EXPECT_EQ(r[1], json({{"err", "This paste is 2 columns wide, but only 1 column fits" + tail}}));
  EXPECT_EQ(r[2], json({{"err", "This paste is 1 column wide, but only 0 columns fit" + tail}}));
  // Column 7 lies well past the edge, yet the room is given as 0 and not as a negative number.
  EXPECT_EQ(r[3], r[2]);
  EXPECT_EQ(r[4], json({{"err", "There was nothing to paste."}}));
  EXPECT_EQ(r[5], json({{"err", "There was nothing to paste."}}));
  EXPECT_EQ(r[6], json({{"ok", 1}}));
  EXPECT_EQ(r[7], json({{"err",
                         "total was added in Zarnu rather than read from the file, so new rows cannot be pasted into "
                         "it yet. Nothing was pasted."}}));
  const json s = r[8]["ok"];
  // The node of the opened file and that of add_column; none of the seven refused pastes left one.
  EXPECT_EQ(s["nodes"].size(), 2u) << s["nodes"];
  EXPECT_EQ(s["view_rows"], 5);
  // Not even the cells of the existing row were written.
  const auto kept = cells(r[9]);
  // Asking for five rows from row 4 returns one, so no row was appended. The comparison leaves out
  // the fourth cell, the computed total.
  ASSERT_EQ(kept.size(), 1u) << r[9];
  EXPECT_EQ(std::vector<std::string>(kept[0].begin(), kept[0].begin() + 3),
            (std::vector<std::string>{"p4", "Oslo", "5"}));
}

TEST_F(CellScripts, PaintingStopsAtTheCellLimitAndANullToneClears) {
  auto csv = write("five.csv", FIVE);
  // Empty cols paint whole rows, recorded as one entry per row with a null col.
  auto paint = [](std::uint64_t start, std::uint64_t count, json cols, json tone) {
    return cmd("paint_at", {{"start", start}, {"count", count}, {"cols", std::move(cols)}, {"tone", std::move(tone)}});
  };
  // The limit is on rows times columns as asked for, not on rows that exist: 50,001 * 2 and 33,334
  // * 3 are both 100,002 and refused on a sheet of five rows, while 50,000 * 2 is exactly 100,000.
  // Whole rows count once each, so 100,000 of them pass.
  auto r = run(csv, {paint(0, 0, json::array(), "red"), paint(0, 50'001, {"name", "city"}, "red"),
                     paint(0, 33'334, {"name", "city", "amount"}, "red"), paint(5, 1, json::array(), "red"),
                     op({{"type", "rename_column"}, {"col", "city"}, {"to", "town"}}),
                     paint(3, 50'000, {"name", "town"}, "green"), paint(0, 100'000, json::array(), "blue"),
                     cmd("status"), paint(0, 4, json::array(), nullptr), cmd("status")});
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0], json({{"err", "Select some rows first."}}));
  const json limit = {{"err", "Colour up to 100,000 cells at a time. For more, use Data, then Colour cells or rows."}};
  EXPECT_EQ(r[1], limit);
  EXPECT_EQ(r[2], limit);
  // The rows are 0 to 4, so a start of 5 is the first one outside.
  EXPECT_EQ(r[3], json({{"err", "Those rows are not in the current view."}}));
  // Exactly the limit is taken, and only rows the view has are painted.
  EXPECT_EQ(r[5], json({{"ok", 2}}));
  EXPECT_EQ(r[6], json({{"ok", 3}}));
  json painted = r[7]["ok"]["paints"];
  // Green on name and town in rows 3 and 4 makes four entries, blue on the five whole rows makes
  // five.
  EXPECT_EQ(painted.size(), 9u) << painted;
  EXPECT_NE(std::find(painted.begin(), painted.end(), json::parse(R"({"rid":4,"col":"town","tone":"green"})")),
            painted.end())
      << painted;
  EXPECT_NE(std::find(painted.begin(), painted.end(), json::parse(R"({"rid":0,"col":null,"tone":"blue"})")),
            painted.end());
  EXPECT_EQ(r[8], json({{"ok", 4}}));
  // Rows 0 to 3 lose every colour they had; row 4 keeps its own.
  painted = r[9]["ok"]["paints"];
  // Two green cells and the blue row, all of row 4. Clearing whole rows took the green cells of
  // row 3 along.
  EXPECT_EQ(painted.size(), 3u) << painted;
  EXPECT_NE(std::find(painted.begin(), painted.end(), json::parse(R"({"rid":4,"col":null,"tone":"blue"})")),
            painted.end())
      << painted;
}

// One code is blank, and n runs from 5 down to 1, so sorting by n turns the file order round.
const char* CODES = "code,n\nA7,5\nx,4\n,3\ny,2\nz,1\n";

TEST_F(CellScripts, AFillCountsUpOrCopiesEveryCellBelowAndRefusesTheLastRow) {
  auto csv = write("codes.csv", CODES);
  // The jump to node 0 goes back to the file as opened, so the copy is made over the original
  // codes and not over A8 to A11. The next node is still 2: going back does not free an id.
  auto r = run(csv, {fill("code", 0, false), WAIT, fetch(0, 5), cmd("jump", {{"id", 0}}), fill("code", 0, true), WAIT,
                     fetch(0, 5), fill("n", 0, false, 1), WAIT, fetch(0, 5), fill("n", 4, false),
                     fill("nope", 0, false), fill("code", 9, false)});
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0], json::parse(R"({"ok":{"rows":4,"mode":"increment","value":"A7","node":1}})"));
  // The digits count as a number, so A9 is followed by A10 and the text grows.
  EXPECT_EQ(column(r[2], 0), (std::vector<std::string>{"A7", "A8", "A9", "A10", "A11"}));
  EXPECT_EQ(r[4], json::parse(R"({"ok":{"rows":4,"mode":"copy","value":"A7","node":2}})"));
  // Empty or not, every cell below takes the fill.
  EXPECT_EQ(column(r[6], 0), (std::vector<std::string>{"A7", "A7", "A7", "A7", "A7"}));
  // With a start the top cell is filled as well, so five rows, and "value" is the number before
  // the first one: 1 - 1 = 0. In the same way a start of -2 gives "-3" in the sorted test.
  EXPECT_EQ(r[7], json::parse(R"({"ok":{"rows":5,"mode":"increment","value":"0","node":3}})"));
  EXPECT_EQ(column(r[9], 1), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(r[10], json({{"err", "There are no rows below this one to fill."}}));
  EXPECT_EQ(r[11], json({{"err", "This file has no column called 'nope'"}}));
  EXPECT_EQ(r[12], json({{"err", "That row is not in the current view."}}));
}

TEST_F(CellScripts, AFillOnASortedViewFollowsTheSortedOrder) {
  auto csv = write("codes.csv", CODES);
  auto r = run(csv, {op({{"type", "sort"}, {"col", "n"}, {"desc", false}}), WAIT, fill("code", 1, false), WAIT,
                     fetch(0, 5), fill("n", 0, false, -2), WAIT, fetch(0, 5)});
  ASSERT_EQ(r.size(), 8u);
  // Sorted by n the codes read z, y, "", x, A7: the cells below y in that order take it.
  EXPECT_EQ(r[2], json::parse(R"({"ok":{"rows":3,"mode":"copy","value":"y","node":2}})"));
  // "z" stands above the source in the sorted view and is left alone.
  EXPECT_EQ(column(r[4], 0), (std::vector<std::string>{"z", "y", "y", "y", "y"}));
  EXPECT_EQ(r[5], json::parse(R"({"ok":{"rows":5,"mode":"increment","value":"-3","node":3}})"));
  // Numbered from the top in view order, not in file order.
  EXPECT_EQ(column(r[7], 1), (std::vector<std::string>{"-2", "-1", "0", "1", "2"}));
}

TEST_F(CellScripts, CountingOverTooScatteredRowsIsRefusedButCopyingMerges) {
  std::string text = "k,v\n";
  // Sorting by k puts all even rows before all odd ones, so rows that are neighbours in the view
  // are never neighbours in the file. The 7 in v has digits, so a fill without copy really asks
  // for counting.
  for (int i = 0; i < 100'010; ++i) text += std::to_string(i % 2) + ",7\n";
  auto csv = write("halves.csv", text);
  auto r = run(csv, {op({{"type", "sort"}, {"col", "k"}, {"desc", false}}), WAIT, fill("v", 0, false),
                     fill("v", 0, true), cmd("status")});
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[2], json({{"err",
                         "these rows are too scattered to fill in one step — clear the sort, or fill a "
                         "smaller block by dragging"}}));
  // All rows but the source: 100,010 - 1. The sort is node 1 and the refused fill took none, so
  // this is node 2.
  EXPECT_EQ(r[3], json::parse(R"({"ok":{"rows":100009,"mode":"copy","value":"7","node":2}})"));
}

// "rome" is found in rows 1 and 3 in different case, and the SQL wildcards % and _ occur once
// each, in the notes of rows 1 and 2.
const char* PLACES = "name,city,note\nAnn,Oslo,x\nBob,ROME,50% off\nCid,Bern,a_b\nDan,Rome,y\n";

TEST_F(CellScripts, FindGoesBothWaysAndWrapsPastTheEnds) {
  auto csv = write("places.csv", PLACES);
  auto r = run(csv, {find("rome", nullptr, -1), find("rome", nullptr, 1), find("rome", nullptr, 3),
                     find("rome", nullptr, 1, true), find("rome", nullptr, -1, true), find("Ann", nullptr, 0),
                     find("zzz", nullptr, 0), find("", nullptr, 0), cmd("status")});
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], json::parse(R"({"ok":{"pos":1,"rid":1,"col":1,"wrapped":false}})"));
  EXPECT_EQ(r[1], json::parse(R"({"ok":{"pos":3,"rid":3,"col":1,"wrapped":false}})"));
  // Nothing follows row 3, so the search starts again from the top and says so in "wrapped".
  EXPECT_EQ(r[2], json::parse(R"({"ok":{"pos":1,"rid":1,"col":1,"wrapped":true}})"));
  // Backward from row 1 only row 0 is left, which has no match, so the search goes on from the
  // bottom.
  EXPECT_EQ(r[3], json::parse(R"({"ok":{"pos":3,"rid":3,"col":1,"wrapped":true}})"));
  EXPECT_EQ(r[4], json::parse(R"({"ok":{"pos":3,"rid":3,"col":1,"wrapped":true}})"));
  // A match only in the cursor's own row is found on the second pass.
  EXPECT_EQ(r[5], json::parse(R"({"ok":{"pos":0,"rid":0,"col":0,"wrapped":true}})"));
  EXPECT_EQ(r[6], json({{"ok", nullptr}}));
  // An empty needle finds nothing, rather than matching the first cell.
  EXPECT_EQ(r[7], json({{"ok", nullptr}}));
  // No search is still listed as running once its answer is given.
  EXPECT_EQ(r[8]["ok"]["cancellable"], json::array());
}

TEST_F(CellScripts, FindMatchesCaseOnRequestTakesWildcardsLiterallyAndLimitsToAColumn) {
  auto csv = write("places.csv", PLACES);
  auto r = run(csv, {find("ROME", nullptr, -1, false, true), find("Rome", nullptr, -1, false, true),
                     find("%", nullptr, -1), find("_", nullptr, -1), find("a%b", nullptr, -1),
                     op({{"type", "rename_column"}, {"col", "note"}, {"to", "remark"}}),
                     op({{"type", "sort"}, {"col", "name"}, {"desc", true}}), WAIT, find("o", "remark", -1),
                     find("Ann", "remark", -1), find("o", "note", -1), find("o", "gone", -1)});
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], json::parse(R"({"ok":{"pos":1,"rid":1,"col":1,"wrapped":false}})"));
  EXPECT_EQ(r[1], json::parse(R"({"ok":{"pos":3,"rid":3,"col":1,"wrapped":false}})"));
  // As a wildcard % would match the very first cell; taken literally, it is found only in "50%
  // off".
  EXPECT_EQ(r[2], json::parse(R"({"ok":{"pos":1,"rid":1,"col":2,"wrapped":false}})"));
  EXPECT_EQ(r[3], json::parse(R"({"ok":{"pos":2,"rid":2,"col":2,"wrapped":false}})"));
  // As a pattern this would match "a_b" in row 2.
  EXPECT_EQ(r[4], json({{"ok", nullptr}}));
  // Sorted by name descending: Dan, Cid, Bob, Ann. Only the renamed third column is searched.
  EXPECT_EQ(r[8], json::parse(R"({"ok":{"pos":2,"rid":1,"col":2,"wrapped":false}})"));
  // "Ann" is in the name column, outside the one searched.
  EXPECT_EQ(r[9], json({{"ok", nullptr}}));
  // The name from before the rename still leads to the same column, while a name the file never
  // had is an error.
  EXPECT_EQ(r[10], r[8]);
  EXPECT_EQ(r[11], json({{"err", "This file has no column called 'gone'"}}));
}

}  // namespace
}  // namespace zarnu::commands
