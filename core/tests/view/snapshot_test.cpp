/*
 * Tests what leaves a view as output: the select list and SQL of an export, the guard that keeps a
 * spreadsheet from reading text as a formula, and the Parquet snapshot. A view is made by
 * replaying operations with view_of, and the functions under test combine it with the table's own
 * column names. Exports carry the names the grid shows, while snapshots keep the underlying names.
 * The last test also needs a data folder and a working folder, so it runs in a child process.
 */
#include "view/snapshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "files/work_dir.hpp"
#include "support.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "support/env.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::cells;
using view::test::database;
using view::test::view_of;

// The underlying names in table order, without __rid. View operations refer to these names even
// after a rename.
const std::vector<std::string> COLS = {"amt", "name"};

// The amounts are stored as text, so a numeric sort or filter gives another result than a text
// one.
engine::Connection money() {
  return database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, '5', 'bo'), (1, '30', 'al'), (2, '12', 'cy')) "
      "v(__rid, amt, name)");
}

TEST(ViewExport, NamesTheGridShowsInGridOrder) {
  const auto renamed = view_of({Op::RenameColumn{"amt", "Amount"}, Op::MoveColumn{"name", 0}});
  EXPECT_EQ(export_select(COLS, renamed), R"("name", "amt" AS "Amount")");
  // With both columns dropped the select list would be empty, which is not valid SQL, so the row
  // id takes its place.
  EXPECT_EQ(export_select(COLS, view_of({Op::DropColumn{"amt"}, Op::DropColumn{"name"}})), "__rid");

  auto con = money();
  // The sort names amt although the view shows it as Amount.
  auto sql = export_sql(COLS, view_of({Op::RenameColumn{"amt", "Amount"}, Op::Sort{"amt", true}}));
  ASSERT_TRUE(sql) << sql.error();
  auto rows = con.query(*sql);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->names, (std::vector<std::string>{"Amount", "name"}));
  // Descending by number gives 30, 12, 5; descending by text would put 5 first.
  EXPECT_EQ(cells(con, *sql), (std::vector<std::vector<std::string>>{{"30", "al"}, {"12", "cy"}, {"5", "bo"}}));
}

// A text is guarded when its first character after blanks, control characters or a no-break space
// is one that starts a formula, or when it begins with a tab or line feed. A leading minus is let
// through only if the whole text reads as a number: -12.5 and -1e3 stay, while -12,5 and -1e and a
// trailing space get the quote.
TEST(ViewExport, SpreadsheetTextRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"=SUM(A1)", true}, {"  +1", true},   {"@A1", true},        {"-12.5", false}, {"-1e3", false}, {"-inf", false},
      {"-12,5", true},    {"-", true},      {"-5 ", true},        {"\tx", true},    {"\nx", true},   {"a=b", false},
      {"", false},        {"\x01=1", true}, {"\xC2\xA0=1", true}, {"-.5", false},   {"-1e", true},   {"plain", false},
  };
  for (const auto& [text, guarded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(spreadsheet_text(text), guarded ? "'" + text : text);
  }
}

// The column's own name starts with an equals sign, so the header needs the guard as well as the
// cells. NULL must stay NULL and not turn into text.
TEST(ViewExport, DelimitedItemGuardsCellsAndHeader) {
  auto con = database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, '-12.5'), (1, '=1+1'), (2, NULL), (3, '-12,5'), "
      "(4, ' @x'), (5, 'a=b')) v(__rid, \"=h\")");
  const std::string sql =
      "SELECT " + safe_delimited_sql("=h") + " FROM (SELECT * FROM data ORDER BY __rid) AS safe_csv";
  auto rows = con.query(sql);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->names, (std::vector<std::string>{"'=h"}));
  EXPECT_EQ(cells(con, sql),
            (std::vector<std::vector<std::string>>{{"-12.5"}, {"'=1+1"}, {"<null>"}, {"'-12,5"}, {"' @x"}, {"a=b"}}));
}

// The cell guard against the header rule for every ASCII first byte: a cheap test in front of the pattern match
// must never let through a cell the rule guards, nor guard one it leaves alone.
TEST(ViewExport, DelimitedCellFollowsTheTextRuleForEveryFirstByte) {
  auto con = database("CREATE TABLE t AS SELECT 0::BIGINT AS __rid");
  const std::string cell = safe_delimited_cell("x");
  // Joins the bytes 1 to 127 with four tails, which gives 508 texts: the byte alone, before a
  // digit, before a letter and before a formula. The answer pairs the raw text with the guarded
  // one.
  const auto rows = cells(con, "SELECT x, " + cell +
                                   " FROM (SELECT b, k, chr(b::INTEGER) || tail AS x FROM range(1, 128) r(b), "
                                   "(VALUES (0, ''), (1, '1'), (2, 'x'), (3, '=1')) s(k, tail)) ORDER BY b, k");
  ASSERT_EQ(rows.size(), 127u * 4);
  std::vector<std::string> wrong;
  for (const auto& row : rows)
    if (row[1] != spreadsheet_text(row[0])) wrong.push_back(row[0]);
  // Reports the byte as a number because many of the texts start with a control character that
  // would not show.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells differ, the first with byte "
                             << (wrong.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(wrong[0][0])));
}

// The read option is worked out from the connection's environment and the path, so the same query
// serves sealed and plain files. Sorting by the first column makes the order of the answer fixed.
std::vector<std::vector<std::string>> read_back(engine::Connection& con, const std::filesystem::path& path) {
  return cells(con,
               "SELECT * FROM read_parquet('" + engine::path_text(path) + "'" + engine::parquet_read_option(con.env(), path) + ") ORDER BY 1");
}

TEST(ViewSnapshot, FilteredRowsUnderUnderlyingNames) {
  support::TempDir dir;
  auto con = money();
  // The apostrophe checks that the path survives being placed inside a quoted SQL string.
  const auto path = dir / "it's a snap.parquet";
  const auto view = view_of({Op::Filter{"amt", "gt", "10"}, Op::RenameColumn{"amt", "Amount"}});
  auto n = snapshot_file(con, COLS, view, path);
  ASSERT_TRUE(n) << n.error();
  // As numbers, 30 and 12 are above 10. Compared as text, 5 would count too and the answer would
  // be 3.
  EXPECT_EQ(*n, 2u);
  auto rows = con.query("SELECT * FROM read_parquet('" + engine::path_text(path) + "') ORDER BY amt");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->names, (std::vector<std::string>{"amt", "name"}));
  EXPECT_EQ(rows->size(), 2u);

  // Nothing visible: the row ids.
  const auto none = dir / "none.parquet";
  ASSERT_TRUE(snapshot_file(con, COLS, view_of({Op::DropColumn{"amt"}, Op::DropColumn{"name"}}), none));
  EXPECT_EQ(cells(con, "SELECT * FROM read_parquet('" + engine::path_text(none) + "') ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"2"}}));

  // A database error comes back as it is.
  EXPECT_FALSE(snapshot_file(con, std::vector<std::string>{"amt", "nope"}, view_of({}), dir / "bad.parquet"));
}

TEST(ViewSnapshot, SealedOnlyInTheWorkingFolderAndRegisteredFirst) {
  support::TempDir dir;
  // The child returns an empty string when all is well, otherwise a message that says which check
  // failed.
  support::in_child([&]() -> std::string {
    // The data folder and its master key are once per process.
    std::filesystem::create_directories(dir / "data");
    set_data_dir(dir / "data");
    const Env env = support::protected_env(dir / "data", true);
    auto con = engine::memory_db(env);
    if (!con) return con.error();
    if (auto made = con->exec("CREATE TABLE t AS SELECT range::BIGINT AS __rid, 'v' || range AS a FROM range(5); "
                              "CREATE VIEW data AS SELECT * FROM t;");
        !made)
      return made.error();
    auto work = env.session();
    if (!work) return work.error();
    const std::vector<std::string> cols = {"a"};
    // Both files get the same rows and view; only the folder differs, so the folder must decide
    // whether the file is sealed.
    const auto inside = *work / "zarnu-lookup-x.parquet", outside = dir / "out.parquet";
    for (const auto& path : {inside, outside}) {
      auto n = snapshot_file(*con, cols, view_of({}), path);
      if (!n || *n != 5) return "snapshot of " + path.native() + ": " + (n ? std::to_string(*n) : n.error().text);
    }
    if (!engine::sealed_parquet(inside)) return "the working snapshot is not sealed";
    if (engine::sealed_parquet(outside)) return "the outside snapshot is sealed";
    if (read_back(*con, inside).size() != 5) return "the sealed snapshot does not read back";
    // Registration is what lets the environment count the file as its own.
    if (!env.owned(inside)) return "the working snapshot is not registered";

    // A name already on disk is refused before anything is written.
    const auto taken = *work / "taken.parquet";
    // The known content shows afterwards whether the refused call touched the file.
    support::write_text(taken, "keep");
    auto refused = snapshot_file(*con, cols, view_of({}), taken);
    if (refused) return "a taken name was written";
    if (support::read_text(taken) != "keep") return "the taken file changed";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::view
