/*
 * Stages single sheets of workbooks into private Parquet files and checks the names, types, rows,
 * messages and leftover files that result. Workbooks come from libxlsxwriter or from sheet XML
 * written by hand in a test::Book. Many cases call stage(), which picks a fresh path and keeps it
 * beside the result, then read the Parquet file back through the engine. The long cases use
 * thousands of rows so that order and late type changes are tested well past the start.
 */
#include "xlsx/staging.hpp"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "support.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/preflight.hpp"

namespace zarnu::xlsx {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Uses EXPECT because a function that returns a value cannot use ASSERT. On failure the test is
// marked failed and the caller still gets a path to go on with.
std::filesystem::path staged_path() {
  auto path = private_staging(support::test_env());
  EXPECT_TRUE(path) << path.error();
  return path ? *path : test::scratch() / "none.parquet";
}

struct Outcome {
  std::expected<Staged, std::string> staged;
  std::filesystem::path file;
};

Outcome stage(const std::filesystem::path& workbook, const std::string& sheet = "Sheet1") {
  Outcome out{std::unexpected(std::string()), staged_path()};
  out.staged = to_private_store(support::test_env(), workbook, sheet, out.file);
  return out;
}

// The same small table written by the XLSX writer, in its normal mode (shared strings) or its
// constant-memory mode (inline strings).
std::filesystem::path writer_book(bool constant_memory) {
  auto path = test::source(constant_memory ? "constant.xlsx" : "normal.xlsx");
  lxw_workbook_options options{};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  options.tmpdir = const_cast<char*>(test::scratch().c_str());
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Sales");
  workbook_add_worksheet(book, "Hidden one");
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format* stamp = workbook_add_format(book);
  format_set_num_format(stamp, "dd/mm/yyyy hh:mm");
  // The last two headers test naming: " price " trims to a name already used and becomes "price
  // 2". libxlsxwriter writes nothing for an empty string without a format, so column H has no
  // header cell and becomes "column 8".
  const char* headers[] = {"id", "price", "name", "day", "at", "paid", " price ", ""};
  for (int c = 0; c < 8; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);
  for (int r = 1; r <= 3; ++r) {
    worksheet_write_number(sheet, r, 0, r, nullptr);
    worksheet_write_number(sheet, r, 1, r == 2 ? 2.5 : r, nullptr);
    worksheet_write_string(sheet, r, 2, r == 3 ? "Zoë" : "ann", nullptr);
    // Gives 28, 29 and 30 February 2024. The last does not exist and its day number runs on to 1
    // March, which the test expects in the third row.
    lxw_datetime day = {2024, 2, static_cast<uint8_t>(27 + r), 0, 0, 0};
    worksheet_write_datetime(sheet, r, 3, &day, date);
    lxw_datetime at = {2024, 3, 1, static_cast<uint8_t>(r), 30, 0};
    worksheet_write_datetime(sheet, r, 4, &at, stamp);
    worksheet_write_boolean(sheet, r, 5, r % 2, nullptr);
    // Every row has the same formula text but its own stored result: 2, 4 and 6. Evaluating the
    // formula would give 2 each time, as B2 holds 1, so the 6 expected in the third row shows that
    // the stored result is read.
    worksheet_write_formula_num(sheet, r, 6, "=B2*2", nullptr, r * 2.0);
    // A formatted empty cell widens the sheet; in constant-memory mode rows go out in order.
    if (r == 2) worksheet_write_blank(sheet, r, 7, date);
  }
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  return path;
}

TEST(Staging, WriterWorkbooksInBothModesStageAndOpenAsATab) {
  for (bool constant_memory : {false, true}) {
    SCOPED_TRACE(constant_memory ? "constant memory" : "normal");
    auto book = writer_book(constant_memory);
    auto names = sheets(book);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, (Names{"Sales", "Hidden one"}));

    auto out = stage(book, "Sales");
    ASSERT_TRUE(out.staged) << out.staged.error();
    EXPECT_EQ(out.staged->rows, 3u);
    EXPECT_EQ(out.staged->columns, (Names{"id", "price", "name", "day", "at", "paid", "price 2", "column 8"}));
    EXPECT_EQ(test::parquet_types(out.file),
              (Names{"BIGINT", "DOUBLE", "VARCHAR", "DATE", "TIMESTAMP", "BOOLEAN", "BIGINT", "VARCHAR"}));

    // The ordinary open path reads the staged file as the tab's rows, in sheet order.
    auto con = engine::open_db(support::test_env(), *support::test_env().session() / ("zarnu-tab-" + std::to_string(constant_memory) + ".duckdb"));
    ASSERT_TRUE(con) << con.error();
    auto count = engine::ingest(*con, out.file);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 3u);
    auto rows = con->query("SELECT * EXCLUDE (__rid) FROM data ORDER BY __rid");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    ASSERT_EQ(rows->names.size(), 8u);
    EXPECT_EQ(rows->cells[1][1], "2.5");
    EXPECT_EQ(rows->cells[2][2], "Zoë");
    EXPECT_EQ(rows->cells[0][3], "2024-02-28");
    EXPECT_EQ(rows->cells[2][3], "2024-03-01");
    EXPECT_EQ(rows->cells[1][4], "2024-03-01 02:30:00");
    EXPECT_EQ(rows->cells[0][5], "true");
    EXPECT_EQ(rows->cells[2][6], "6");
    EXPECT_EQ(rows->cells[1][7], std::nullopt);
  }
}

// Feeds one sheet in less common forms of the XML. Cells and rows without a reference take the
// next free position, so even an empty cell element has to count: it is what puts Z in the seventh
// column.
TEST(Staging, CellsAsProgramsWriteThem) {
  test::Book book;
  // Prefixed element names, rows and cells without references, rich text with a phonetic run.
  book.shared_strings =
      "<si><t>Name</t></si>"
      "<si><r><t>Ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r><rPh><t>x</t></rPh></si>"
      "<si><t></t></si>";
  // A cell's s value indexes cellXfs alone: 1 is the custom date format 164, 2 the built-in date
  // and time 22, 3 the plain number format 2. Counting the cellStyleXfs entry too would shift each
  // index by one, and s=3 would land on format 22 and turn the Fixed column into dates.
  book.styles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"d mmm yyyy\"/></numFmts>"
      "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/><xf numFmtId=\"2\"/></cellXfs>";
  // Serials count from 1904-01-01 in this system, so 0 in the Day column is that very day and 0.5
  // is its noon.
  book.date1904 = true;
  book.sheets = {
      {"Data",
       "<row><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>Err</t></is></c><c t=\"inlineStr\"><is><t>"
       "Iso</t></is></c><c t=\"str\"><v>Day</v></c><c t=\"str\"><v>Fixed</v></c><c/><c t=\"str\"><v>Z</v></c></row>"
       "<row><c t=\"s\"><v>1</v></c><c t=\"e\"><v>#DIV/0!</v></c><c t=\"d\"><v>2024-05-06</v></c>"
       "<c s=\"1\"><v>0</v></c><c s=\"3\"><v>1.50</v></c><c/><c t=\"inlineStr\"><is><t>   </t></is></c></row>"
       "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>2</v></c><c r=\"B4\" t=\"e\"><v>#N/A</v></c>"
       "<c r=\"C4\" t=\"d\"><v>2024-05-06T07:08:09</v></c><c r=\"D4\" s=\"2\"><v>0.5</v></c>"
       "<c r=\"E4\" s=\"3\"><v>2</v></c></row>"}};
  auto parts = book.parts();
  for (auto& [name, xml] : parts) {
    if (name != "xl/worksheets/sheet1.xml") continue;
    xml =
        "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:sheetData>" +
        book.sheets[0].second + "</x:sheetData></x:worksheet>";
    // Adds the x: prefix to the element names inside the sheet. Each name is searched with the
    // character that follows it, so a short name such as c cannot match the start of a longer one.
    for (std::string tag : {"row", "c", "v", "is", "t"}) {
      for (std::string from : {"<" + tag + ">", "<" + tag + " ", "<" + tag + "/", "</" + tag + ">"}) {
        std::string to = from.substr(0, from[1] == '/' ? 2 : 1) + "x:" + from.substr(from[1] == '/' ? 2 : 1);
        for (std::size_t at = 0; (at = xml.find(from, at)) != std::string::npos; at += to.size())
          xml.replace(at, from.size(), to);
      }
    }
  }
  auto path = test::source("programs.xlsx");
  test::write_zip(path, parts);

  auto out = stage(path, "Data");
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(out.staged->columns, (Names{"Name", "Err", "Iso", "Day", "Fixed", "column 6", "Z"}));
  // Iso and Day each mix a date with a date and time, which widens both to TIMESTAMP. Fixed holds
  // 1.50 and 2, so it is DOUBLE and its 2 reads back as 2.0.
  EXPECT_EQ(test::parquet_types(out.file),
            (Names{"VARCHAR", "VARCHAR", "TIMESTAMP", "TIMESTAMP", "DOUBLE", "VARCHAR", "VARCHAR"}));
  // Row 3 of the sheet has no cells and stays an empty row; the empty shared text is NULL and a
  // text of blanks is kept.
  EXPECT_EQ(test::parquet_rows(out.file),
            (Rows{{"Rich ", "#Div0", "2024-05-06 00:00:00", "1904-01-01 00:00:00", "1.5", "NULL", "   "},
                  {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
                  {"NULL", "#NA", "2024-05-06 07:08:09", "1904-01-01 12:00:00", "2.0", "NULL", "NULL"}}));
}

// Serial 60 stands for 29 February 1900, a day that never existed, so it stays the text 60. That
// makes the column VARCHAR, and the good date beside it must then read 2023-03-15, not its serial
// 45000.
TEST(Staging, OneOddDateCellMakesItsColumnText) {
  test::Book book;
  book.styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  book.sheets = {{"Sheet1",
                  "<row><c t=\"inlineStr\"><is><t>when</t></is></c></row>"
                  "<row><c s=\"1\"><v>45000</v></c></row><row><c s=\"1\"><v>60</v></c></row>"}};
  auto path = test::source("odd-date.xlsx");
  test::write_book(path, book);
  auto out = stage(path);
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(test::parquet_types(out.file), (Names{"VARCHAR"}));
  EXPECT_EQ(test::parquet_rows(out.file), (Rows{{"2023-03-15"}, {"60"}}));
}

// Numbers wait in typed columns until the sheet is read; where a column turns to text they must
// read as the texts their cells give, the same on every chunk of rows.
TEST(Staging, NumbersKeepTheirTextsAndValuesWhateverTheColumnTurnsInto) {
  std::string rows =
      "<row><c><v>7</v></c><c><v>2.5</v></c><c t=\"inlineStr\"><is><t>big</t></is></c>"
      "<c t=\"inlineStr\"><is><t>gap</t></is></c></row>";
  // Whole and fractional numbers share column A. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so its exact text survives only if whole numbers do not pass through double on
  // the way.
  const std::string mixed[] = {"1E20", "1.5E-7", "0.1", "-3", "9007199254740993", "-0.25"};
  for (int r = 0; r < 5000; ++r) {
    const std::string n = std::to_string(r + 2);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + mixed[r % 6] + "</v></c>";
    rows += "<c r=\"B" + n + "\"><v>" + std::to_string(r) + "</v></c>";
    // Here the same large number meets 0.5 in a column that ends as DOUBLE, where rounding is
    // expected: it reads back as 9007199254740992.0.
    rows += "<c r=\"C" + n + "\"><v>" + std::string(r % 2 ? "9007199254740993" : "0.5") + "</v></c>";
    // Column D gets its only value after 4000 rows without one, so the earlier rows have to read
    // as NULL.
    if (r == 4000) rows += "<c r=\"D" + n + "\"><v>12</v></c>";
    rows += "</row>";
  }
  // The very last row changes two columns: a text turns A to VARCHAR, and 0.75 turns B from whole
  // numbers to DOUBLE, after 5000 rows have gone by. Having no reference, it follows sheet row
  // 5001.
  rows += "<row><c t=\"inlineStr\"><is><t>end</t></is></c><c><v>0.75</v></c></row>";
  test::Book book;
  book.sheets = {{"Sheet1", rows}};
  auto path = test::source("numbers-to-text.xlsx");
  test::write_book(path, book);
  auto out = stage(path);
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(out.staged->columns, (Names{"7", "2.5", "big", "gap"}));
  EXPECT_EQ(test::parquet_types(out.file), (Names{"VARCHAR", "DOUBLE", "DOUBLE", "BIGINT"}));
  auto rows_out = test::parquet_rows(out.file);
  ASSERT_EQ(rows_out.size(), 5001u);
  for (int r = 0; r < 12; ++r) {
    static const std::string texts[] = {"100000000000000000000", "0.00000015", "0.1", "-3",
                                        "9007199254740993",      "-0.25"};
    EXPECT_EQ(rows_out[r][0], texts[r % 6]) << r;
  }
  EXPECT_EQ(rows_out[4000][0], "9007199254740993");
  EXPECT_EQ(rows_out[5000][0], "end");
  EXPECT_EQ(rows_out[4001][1], "4001.0");
  EXPECT_EQ(rows_out[5000][1], "0.75");
  EXPECT_EQ(rows_out[1][2], "9007199254740992.0");
  EXPECT_EQ(rows_out[4000][3], "12");
  EXPECT_EQ(rows_out[3999][3], "NULL");
}

TEST(Staging, HeaderOnlyEmptyAndMissingSheets) {
  test::Book book;
  // The used area starts at B3, and generated names count from there: C becomes "column 2" and D
  // "column 3". The empty cell D3 has no value but still sets the width.
  book.sheets = {{"Head", "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"D3\"/></row>"},
                 {"Blank", "<row r=\"1\"/>"}};
  auto path = test::source("shapes.xlsx");
  test::write_book(path, book);

  auto head = stage(path, "Head");
  ASSERT_TRUE(head.staged) << head.staged.error();
  EXPECT_EQ(head.staged->rows, 0u);
  EXPECT_EQ(head.staged->columns, (Names{"a", "column 2", "column 3"}));
  EXPECT_EQ(test::parquet_types(head.file), (Names{"VARCHAR", "VARCHAR", "VARCHAR"}));

  auto blank = stage(path, "Blank");
  ASSERT_FALSE(blank.staged);
  EXPECT_EQ(blank.staged.error(), "The sheet \"Blank\" is empty.");
  EXPECT_FALSE(std::filesystem::exists(blank.file));

  auto missing = stage(path, "Nope");
  ASSERT_FALSE(missing.staged);
  EXPECT_EQ(missing.staged.error(), "the workbook has no sheet named \"Nope\"");
  EXPECT_FALSE(checked_workbook(path, "Nope"));
}

// The engine compares column names without regard to case, so amount would clash with Amount and
// gets a number. The quote in the third name must survive, and that column, having no data cell,
// reads as NULL.
TEST(Staging, NamesThatDifferInCaseStage) {
  test::Book book;
  book.sheets = {{"Sheet1",
                  "<row><c t=\"inlineStr\"><is><t>Amount</t></is></c><c t=\"inlineStr\"><is><t>amount</t></is></c>"
                  "<c t=\"inlineStr\"><is><t>a\"b</t></is></c></row><row><c><v>1</v></c><c><v>2</v></c></row>"}};
  auto path = test::source("case.xlsx");
  test::write_book(path, book);
  auto out = stage(path);
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(out.staged->columns, (Names{"Amount", "amount 2", "a\"b"}));
  EXPECT_EQ(test::parquet_rows(out.file), (Rows{{"1", "2", "NULL"}}));
}

TEST(Staging, AStopRequestCancels) {
  test::Book book;
  book.sheets = {{"Sheet1", "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>"}};
  auto path = test::source("stop.xlsx");
  test::write_book(path, book);
  Progress progress;
  // Set before the call, so the outcome does not depend on timing.
  progress.stop = true;
  auto file = staged_path();
  auto staged = to_private_store(support::test_env(), path, "Sheet1", file, &progress);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "cancelled");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Only a name is handed out; no file is created. The 64 hexadecimal digits fill positions 12 to
// 75, so the first character outside that set is the dot at 76.
TEST(Staging, PathsAreFreshAndInTheSessionFolder) {
  auto a = private_staging(support::test_env());
  auto b = private_staging(support::test_env());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), *support::test_env().session());
  const std::string name = a->filename();
  ASSERT_EQ(name.size(), std::string("zarnu-sheet-.parquet").size() + 64);
  EXPECT_EQ(name.substr(0, 12), "zarnu-sheet-");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 12), 12u + 64);
  EXPECT_FALSE(std::filesystem::exists(*a));
}

}  // namespace
}  // namespace zarnu::xlsx

namespace zarnu::xlsx {
namespace {

// Enough rows that the cells cross from the reading thread in many batches.
TEST(Staging, LongSheetsKeepTheirOrderAndEitherSidesErrorEndsThem) {
  std::string rows = "<row><c t=\"inlineStr\"><is><t>n</t></is></c></row>";
  // Each value equals its data row's position, which lets a single query count the rows out of
  // order.
  for (int r = 1; r <= 50'000; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  // An empty message marks the case that succeeds. The other two put the error after 50,000 good
  // rows: a malformed reference, and row 1048577, one past the 1048576 rows an XLSX sheet can
  // have.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"<row><c r=\"!!\"/></row>", "a cell reference is not valid (!!)"},
      {"<row r=\"1048577\"><c/></row>", std::string(SHEET_TOO_LARGE)},
  };
  int n = 0;
  for (const auto& [tail, error] : cases) {
    SCOPED_TRACE(error);
    test::Book book;
    book.sheets = {{"Sheet1", rows + tail}};
    auto path = test::source("long-" + std::to_string(n++) + ".xlsx");
    test::write_book(path, book);
    Progress progress;
    auto file = staged_path();
    auto staged = to_private_store(support::test_env(), path, "Sheet1", file, &progress);
    if (!error.empty()) {
      ASSERT_FALSE(staged);
      EXPECT_EQ(staged.error(), error);
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->rows, 50'000u);
    EXPECT_EQ(progress.rows.load(), 50'000u);
    EXPECT_GT(progress.bytes.load(), 0u);
    auto con = engine::memory_db(support::test_env());
    ASSERT_TRUE(con);
    auto out_of_order = con->query("SELECT count(*) FROM (SELECT n, row_number() OVER () AS i FROM read_parquet('" +
                                   file.string() + "')) WHERE n <> i");
    ASSERT_TRUE(out_of_order) << out_of_order.error();
    EXPECT_EQ(out_of_order->scalar(), "0");
  }
}

// Cells go to the table in batches that end wherever they fill, mid-row too, and columns appear
// mid-row: every text still lands in its own row and column.
TEST(Staging, TextsKeepTheirRowsAcrossBatchesAndColumnsThatAppearLate) {
  auto inline_text = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  std::string rows = "<row r=\"1\">" + inline_text("A1", "a") + inline_text("B1", "b") + inline_text("C1", "c") +
                     inline_text("D1", "d") + inline_text("E1", "e") + "</row>";
  // Each cell carries its sheet row number, so a value in a wrong row shows itself. The loop gives
  // 20,000 data rows; D has data from row 12,001 and E from row 15,001.
  for (int r = 2; r <= 20'001; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\">" + inline_text("A" + n, "a" + n) + "<c r=\"B" + n + "\"><v>" + n + "</v></c>" +
            inline_text("C" + n, "c" + n);
    if (r > 12'000) rows += inline_text("D" + n, "d" + n);
    if (r > 15'000) rows += "<c r=\"E" + n + "\"><v>" + n + "</v></c>";
    rows += "</row>";
  }
  test::Book book;
  book.sheets = {{"Sheet1", rows}};
  auto path = test::source("batches.xlsx");
  test::write_book(path, book);
  auto out = stage(path);
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(out.staged->rows, 20'000u);
  auto con = engine::memory_db(support::test_env());
  ASSERT_TRUE(con);
  // Adding 1 for the header turns the position into the sheet row, so the first data row expects
  // a2, 2 and c2. A CASE without ELSE gives NULL, and IS DISTINCT FROM compares NULL as a value,
  // so a cell filled too early in D or E is counted as well.
  auto wrong = con->query(
      "SELECT count(*) FROM (SELECT *, row_number() OVER () + 1 AS n FROM read_parquet('" + out.file.string() +
      "')) WHERE a <> 'a' || n OR b <> n OR c <> 'c' || n OR d IS DISTINCT FROM (CASE WHEN n > 12000 THEN 'd' || n "
      "END) OR e IS DISTINCT FROM (CASE WHEN n > 15000 THEN n END)");
  ASSERT_TRUE(wrong) << wrong.error();
  EXPECT_EQ(wrong->scalar(), "0");
}

}  // namespace
}  // namespace zarnu::xlsx
