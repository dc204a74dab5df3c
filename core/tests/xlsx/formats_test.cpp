/*
 * Writes small workbooks to disk as XLSX, ODS, XLSB and XLS, reads them back and compares the
 * sheet names, the cells or the staged Parquet file with exact expected values. Tests of the whole
 * path go through stage(), which returns the staging result with its file path; tests of one
 * reader go through read_cells(), which stops before staging and keeps each cell's type. Small
 * helpers build ODS markup and XLSB records byte by byte, so a test can hold content or damage
 * that a normal writer would not produce. Loops over KINDS put the same content through every
 * format, with SAMPLE as the common sheet. Refusals are compared by their full wording, and
 * several tests also check that no staged file is left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "formats.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/preflight.hpp"
#include "xlsx/staging.hpp"
#include "xlsx/workbook.hpp"

// FreeXL keeps a few blocks of a damaged workbook it gave up on: the system library's, not ours to free.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfreexl.so\n";
}
#endif

namespace zarnu::xlsx {
namespace {

using test::Value;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// The path is kept beside the result so that a test can read the Parquet file after a success, or
// check after a refusal that nothing exists there.
struct Outcome {
  std::expected<Staged, std::string> staged;
  std::filesystem::path file;
};

// Failures here are recorded with EXPECT and an early return, because the ASSERT macros return
// void and cannot be used in a function that returns a value. The caller's own ASSERT on staged
// then ends the test.
Outcome stage(const std::filesystem::path& workbook, const std::string& sheet = "Sheet1") {
  // The result starts as an error, so a return before staging can never look like a success.
  Outcome out{std::unexpected(std::string()), {}};
  auto path = private_staging(support::test_env());
  EXPECT_TRUE(path) << path.error();
  if (!path) return out;
  out.file = *path;
  out.staged = to_private_store(support::test_env(), workbook, sheet, out.file);
  return out;
}

enum class Kind { Xlsx, Ods, Xlsb, Xls };
// The second member serves as the file extension and as the trace label. A format added here also
// needs a case in write().
const std::pair<Kind, const char*> KINDS[] = {
    {Kind::Xlsx, "xlsx"}, {Kind::Ods, "ods"}, {Kind::Xlsb, "xlsb"}, {Kind::Xls, "xls"}};

// The date system is not passed on for ODS, whose writer has no such parameter, so a test that
// depends on date1904 has to leave that format out.
void write(Kind kind, const std::filesystem::path& path, const std::vector<test::Sheet>& sheets,
           bool date1904 = false) {
  switch (kind) {
    case Kind::Xlsx:
      return test::write_xlsx(path, sheets, date1904);
    case Kind::Ods:
      return test::write_ods(path, sheets);
    case Kind::Xlsb:
      return test::write_xlsb(path, sheets, date1904);
    case Kind::Xls:
      return test::write_xls(path, sheets, date1904);
  }
}

// The first row becomes the column names. The data rows mix whole and fractional numbers in
// "amount", include one row with no cells, and end with a row that leaves some cells out. Serial
// 61 is 1 March 1900, because the 1900 date system counts a 29 February 1900 as day 60. The single
// space must survive as text and not turn into NULL.
const test::Grid SAMPLE = {
    {Value::str("id"), Value::str("amount"), Value::str("day"), Value::str("at"), Value::str("paid"),
     Value::str("name"), Value::str("err")},
    {Value::num(1), Value::num(2.5), Value::date(45000), Value::date(45000.5), Value::yes_no(true), Value::str("alpha"),
     Value::error("#DIV/0!")},
    {Value::num(-2), Value::num(3), Value::date(45001), Value::date(45001.25), Value::yes_no(false),
     Value::str("Zoë & co"), Value::error("#N/A")},
    {},
    {Value::num(4), {}, Value::date(60.0 + 1), {}, {}, Value::str(" "), {}},
};

TEST(Formats, OneSheetStagesAlikeInEveryFormat) {
  for (const auto& [kind, ext] : KINDS) {
    SCOPED_TRACE(ext);
    auto path = test::source(std::string("same.") + ext);
    write(kind, path, {{"Other", {{Value::str("x")}}}, {"Sheet1", SAMPLE}});
    auto names = sheets(path);
    ASSERT_TRUE(names) << names.error();
    // Names are expected in workbook order. The wanted sheet stands second, so a reader that
    // simply took the first sheet would fail below.
    EXPECT_EQ(*names, (Names{"Other", "Sheet1"}));
    auto out = stage(path);
    ASSERT_TRUE(out.staged) << out.staged.error();
    // SAMPLE has five rows: the header is not counted, while the row without cells in the middle
    // is.
    EXPECT_EQ(out.staged->rows, 4u);
    EXPECT_EQ(out.staged->columns, (Names{"id", "amount", "day", "at", "paid", "name", "err"}));
    // Values are compared as text. The 3 in "amount" reads "3.0" because 2.5 makes the column
    // DOUBLE, and errors appear under the reader's own names, so "#DIV/0!" becomes "#Div0".
    Rows rows = {{"1", "2.5", "2023-03-15", "2023-03-15 12:00:00", "true", "alpha", "#Div0"},
                 {"-2", "3.0", "2023-03-16", "2023-03-16 06:00:00", "false", "Zoë & co", "#NA"},
                 {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
                 {"4", "NULL", "1900-03-01", "NULL", "NULL", " ", "NULL"}};
    // A gap does not change a column's type: "id" stays BIGINT around its NULL. Whole serial days
    // give DATE, while the fractions in "at" give TIMESTAMP.
    Names types = {"BIGINT", "DOUBLE", "DATE", "TIMESTAMP", "BOOLEAN", "VARCHAR", "VARCHAR"};
    EXPECT_EQ(test::parquet_types(out.file), types);
    EXPECT_EQ(test::parquet_rows(out.file), rows);
  }
}

struct Found {
  std::uint64_t row, column;
  Cell value;
  bool operator==(const Found&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Found. The variant index is printed because two cells can have the same text and still differ
// in type, such as a number and a string.
void PrintTo(const Found& f, std::ostream* os) {
  *os << "(" << f.row << "," << f.column << ": " << text(f.value) << " #" << f.value.index() << ")";
}

// Every cell the reader gives for the sheet, or the reader's error.
std::expected<std::vector<Found>, std::string> read_cells(const std::filesystem::path& path,
                                                          const std::string& sheet = "Sheet1") {
  auto workbook = open_workbook(path);
  if (!workbook) return std::unexpected(workbook.error());
  std::vector<Found> out;
  // The callback moves each cell out and always reports success, so an error in done comes from
  // the reader itself. Cells are kept in the order they arrive, which lets the tests check the
  // order too.
  auto done = (*workbook)->cells(sheet, [&](std::uint64_t row, std::uint64_t column, Cell&& value) {
    out.push_back({row, column, std::move(value)});
    return std::expected<void, std::string>();
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

// The given markup becomes the inside of the one table, named "Sheet1" to match the default sheet
// of stage() and read_cells().
std::filesystem::path ods_with(const std::string& name, const std::string& table) {
  auto path = test::source(name);
  auto parts = test::ods_parts("<table:table table:name=\"Sheet1\">" + table + "</table:table>");
  test::write_zip(path, parts);
  return path;
}

TEST(OdsReader, ValueTypesParagraphsAndRepeats) {
  // Rows are counted through header, group and plain wrappers alike. The header row is 0, the
  // grouped row 1, the row repeated twice gives 2 and 3, the three empty ones take 4 to 6, and the
  // covered cell holding 9 lands on row 7. The last row is padding up to the edge of the sheet and
  // must add no cells.
  const std::string table =
      "<table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-header-rows><table:table-row>"
      "<table:table-cell office:value-type=\"float\" office:value=\"3\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"2.5\"/>"
      "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
      "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-12\"/>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-05\"/>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-05T10:30:00\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT10H30M00S\"/>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
      "</table:table-row></table:table-header-rows>"
      "<table:table-row-group><table:table-row>"
      "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b<text:tab/>c"
      "<text:line-break/>d</text:p><text:p><text:span>e</text:span> <text:a xlink:href=\"x\">f</text:a></text:p>"
      "<office:annotation><text:p>a note</text:p></office:annotation></table:table-cell>"
      "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\"><text:p>wide</text:p>"
      "</table:table-cell><table:covered-table-cell/>"
      "<table:table-cell calcext:value-type=\"error\" office:value-type=\"string\" office:string-value=\"\">"
      "<text:p>#DIV/0!</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\" office:string-value=\"stored\"><text:p>shown</text:p>"
      "</table:table-cell>"
      "</table:table-row></table:table-row-group>"
      "<table:table-rows><table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell table:number-columns-repeated=\"2\"/>"
      "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"7\"/>"
      "<table:table-cell table:number-columns-repeated=\"1000\"/>"
      "</table:table-row></table:table-rows>"
      "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell/></table:table-row>"
      "<table:table-row><table:covered-table-cell office:value-type=\"float\" office:value=\"9\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048000\">"
      "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>";
  auto cells = read_cells(ods_with("types.ods", table));
  ASSERT_TRUE(cells) << cells.error();
  // Equality includes the variant's type, so a float of "3" must arrive as an integer and "2.5" as
  // a double. In the long text, the counted space gives three blanks, and both the line break and
  // the second paragraph give a newline; the note is left out. The covered cell still takes column
  // 2, which puts the error in column 3. For the last cell of that row the stored string wins over
  // the shown paragraph.
  const std::vector<Found> expected = {
      {0, 0, std::int64_t{3}},
      {0, 1, 2.5},
      {0, 2, 0.25},
      {0, 3, std::int64_t{-12}},
      {0, 4, IsoDateTime{"2024-01-05"}},
      {0, 5, IsoDateTime{"2024-01-05T10:30:00"}},
      {0, 6, IsoDuration{"PT10H30M00S"}},
      {0, 7, true},
      {1, 0, Text{"a   b\tc\nd\ne f"}},
      {1, 1, Text{"wide"}},
      {1, 3, ErrorName::Div0},
      {1, 4, Text{"stored"}},
      {2, 2, std::int64_t{7}},
      {2, 3, std::int64_t{7}},
      {3, 2, std::int64_t{7}},
      {3, 3, std::int64_t{7}},
      {7, 0, std::int64_t{9}},
  };
  EXPECT_EQ(*cells, expected);
}

TEST(OdsReader, RepeatsThatClaimTooMuchAreRefusedAtOnceAndPaddingIsNeverExpanded) {
  // The first two claim two billion rows or columns. The third stays within a sheet's height and
  // width, but 100,000 rows of 100 cells make 10,000,000 cells, past the limit of 8,000,000, so
  // the product has to be checked as well.
  const std::pair<const char*, std::string> bombs[] = {
      {"rows",
       "<table:table-row table:number-rows-repeated=\"2000000000\">"
       "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"},
      {"columns",
       "<table:table-row><table:table-cell table:number-columns-repeated=\"2000000000\" "
       "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"},
      {"cells",
       "<table:table-row table:number-rows-repeated=\"100000\"><table:table-cell "
       "table:number-columns-repeated=\"100\" office:value-type=\"string\"><text:p>x</text:p>"
       "</table:table-cell></table:table-row>"},
  };
  // ru_maxrss is the highest memory use of the process so far, not its present use, so the
  // difference below measures growth beyond the peak reached before this test.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [name, table] : bombs) {
    SCOPED_TRACE(name);
    auto path = ods_with(std::string("bomb-") + name + ".ods", table);
    // The archive itself is tiny, so the refusal has to come from the claimed repeats and not from
    // the size of the file.
    EXPECT_LT(std::filesystem::file_size(path), 4096u);
    // The check before staging and staging itself must refuse with the same words.
    auto checked = checked_workbook(path, "Sheet1");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), SHEET_TOO_LARGE);
    auto out = stage(path);
    ASSERT_FALSE(out.staged);
    EXPECT_EQ(out.staged.error(), SHEET_TOO_LARGE);
    EXPECT_FALSE(std::filesystem::exists(out.file));
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Kilobytes: the engine that staging opens takes its share; the claimed cells would take gigabytes.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);

  // A hundred counted spaces of two billion each would be 200 GB of text. Here the cell is not
  // refused: its text is cut at 4 * 32767 = 131,068 characters.
  std::string spaces = "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>";
  for (int i = 0; i < 100; ++i) spaces += "<text:s text:c=\"2000000000\"/>";
  auto spaced = read_cells(ods_with("spaces.ods", spaces + "</text:p></table:table-cell></table:table-row>"));
  ASSERT_TRUE(spaced) << spaced.error();
  ASSERT_EQ(spaced->size(), 1u);
  EXPECT_EQ(text((*spaced)[0].value), std::string(4 * 32767, ' '));

  // Two cells plus 16,382 repeated ones fill all 16,384 columns, and two rows plus 1,048,574 fill
  // all 1,048,576 rows. Since the repeated cells are empty, they must not count against the cell
  // limit, and only one data row with two columns may remain.
  const std::string padded =
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>name</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>n</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"16382\"/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell table:number-columns-repeated=\"16382\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048574\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>";
  auto out = stage(ods_with("padded.ods", padded));
  ASSERT_TRUE(out.staged) << out.staged.error();
  EXPECT_EQ(out.staged->rows, 1u);
  EXPECT_EQ(out.staged->columns, (Names{"name", "n"}));
  EXPECT_EQ(test::parquet_rows(out.file), (Rows{{"a", "1"}}));
}

std::filesystem::path xlsb_with(const std::string& name, const std::string& records) {
  auto path = test::source(name);
  test::write_zip(path, test::xlsb_parts(records));
  return path;
}

// Gives the low byte first whatever the host's byte order: le(1000, 4) is E8 03 00 00. The count
// must not exceed 8, since a shift by 64 bits or more is undefined.
std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// The bits are copied with memcpy because reading a double through an integer pointer would break
// the aliasing rules.
std::string f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return le(bits, 8);
}

// A four-byte character count, then two bytes per character: "ab" gives 02 00 00 00 61 00 62 00.
// The cast to unsigned char stops sign extension, but each byte becomes one UTF-16 unit, so only
// ASCII comes out right.
std::string wide(const std::string& ascii) {
  std::string out = le(ascii.size(), 4);
  for (char c : ascii) out += le(static_cast<unsigned char>(c), 2);
  return out;
}

// A cell record: its column and style, then the value's bytes.
std::string xlsb_cell(std::uint32_t type, std::uint32_t column, std::uint32_t style, const std::string& value) {
  return test::xlsb_record(type, le(column, 4) + le(style, 4) + value);
}

// Cell records carry a column but no row, so the cells that follow belong to the row named here
// until the next header. Rows count from 0.
std::string row_header(std::uint32_t row) {
  return test::xlsb_record(0x0000, le(row, 4) + std::string(9, '\0'));
}

TEST(XlsbReader, EveryCellRecordAndRowHeaders) {
  const std::uint64_t half = 0x3FE0000000000000ull;  // 0.5 as the top of a double
  // Records of type 0x0002 pack a number into four bytes whose low two bits are flags: 2 marks an
  // integer and 1 a division by 100. So (42 << 2) | 2 is 42, and (-1234 << 2) | 3 is -12.34. With
  // both flags clear, the bytes are the top half of a double, which works for 0.5 because its
  // lower half is zero.
  const std::string records =
      row_header(0) + xlsb_cell(0x0002, 0, 0, le((42u << 2) | 2, 4)) +
      xlsb_cell(0x0002, 1, 0, le((static_cast<std::uint32_t>(-1234) << 2) | 3, 4)) +
      xlsb_cell(0x0002, 2, 0, le(static_cast<std::uint32_t>(half >> 32), 4)) + xlsb_cell(0x0005, 3, 0, f64(1e20)) +
      xlsb_cell(0x0005, 4, 0, f64(6.0)) + xlsb_cell(0x0004, 5, 0, le(1, 1)) + xlsb_cell(0x0003, 6, 0, le(0x07, 1)) +
      xlsb_cell(0x0007, 7, 0, le(0, 4)) + xlsb_cell(0x0006, 8, 0, wide("inline")) +
      xlsb_cell(0x003E, 9, 0, le(0, 1) + wide("rich")) + xlsb_cell(0x0001, 10, 0, "") + row_header(5) +
      xlsb_cell(0x0009, 0, 0, f64(2.5) + le(0, 2)) + xlsb_cell(0x0008, 1, 0, wide("made") + le(0, 2)) +
      xlsb_cell(0x000A, 2, 0, le(0, 1) + le(0, 2)) + xlsb_cell(0x000B, 3, 0, le(0x2A, 1) + le(0, 2)) +
      xlsb_cell(0x0002, 4, 1, le((45000u << 2) | 2, 4)) + xlsb_cell(0x0005, 5, 2, f64(45000.75)) +
      test::xlsb_record(0x0025, "unknown records are passed over");
  auto cells = read_cells(xlsb_with("records.xlsb", records));
  ASSERT_TRUE(cells) << cells.error();
  // A real record holding 6.0 arrives as an integer, while 1e20 stays a double because it does not
  // fit in 64 bits. The second header jumps straight to row 5, and the records there with two
  // extra bytes after the value still give that value. The same day number 45000 becomes a Serial
  // only through its style.
  const std::vector<Found> expected = {
      {0, 0, std::int64_t{42}},
      {0, 1, -12.34},
      {0, 2, 0.5},
      {0, 3, 1e20},
      {0, 4, std::int64_t{6}},
      {0, 5, true},
      {0, 6, ErrorName::Div0},
      {0, 7, Text{"shared"}},
      {0, 8, Text{"inline"}},
      {0, 9, Text{"rich"}},
      {0, 10, Empty{}},
      {5, 0, 2.5},
      {5, 1, Text{"made"}},
      {5, 2, false},
      {5, 3, ErrorName::NA},
      {5, 4, Serial{45000, false}},
      {5, 5, Serial{45000.75, false}},
  };
  EXPECT_EQ(*cells, expected);
}

TEST(XlsbReader, CutAndDamagedRecordsAreReaderErrors) {
  const std::string part = "xl/worksheets/sheet1.bin";
  // Each case pairs the exact error with the records that cause it. In the second, the text claims
  // 1,000 characters, or 2,000 bytes, and has two bytes. In the last, row 1 follows row 2.
  const std::pair<const char*, std::string> cases[] = {
      // A real number with half its bytes: the field runs past its record.
      {"a record of the part xl/worksheets/sheet1.bin is cut short", xlsb_cell(0x0005, 0, 0, le(0, 4))},
      // A text longer than its record.
      {"a record of the part xl/worksheets/sheet1.bin is cut short", xlsb_cell(0x0006, 0, 0, le(1000, 4) + "ab")},
      {"a shared text is missing (9)", xlsb_cell(0x0007, 0, 0, le(9, 4))},
      {"the cells of the sheet are out of order",
       row_header(2) + xlsb_cell(0x0004, 1, 0, le(1, 1)) + row_header(1) + xlsb_cell(0x0004, 0, 0, le(1, 1))},
  };
  for (const auto& [error, records] : cases) {
    auto cells = read_cells(xlsb_with("damaged.xlsb", records));
    ASSERT_FALSE(cells) << error;
    EXPECT_EQ(cells.error(), error);
  }
  // A length that points past the end of the part, and one of more than four bytes.
  const std::string bad_length[] = {std::string("\x05\xff\x01", 3) + "abc", std::string("\x05\xff\xff\xff\xff\x01", 6)};
  // Lengths carry seven bits per byte, low bits first, and a set top bit means that another byte
  // follows. FF 01 is therefore 127 + 128 = 255 bytes, of which only three are there. The other
  // length runs to a fifth byte and is refused for its form.
  const std::string errors[] = {"a record of the part " + part + " is cut short",
                                "a record of the part " + part + " has a length that is not valid"};
  for (int i = 0; i < 2; ++i) {
    auto path = test::source("length.xlsb");
    auto parts = test::xlsb_parts("");
    // The bytes are bound by reference, so the append changes the part that is then written into
    // the archive.
    for (auto& [name, bytes] : parts)
      if (name == part) bytes += bad_length[i];
    test::write_zip(path, parts);
    auto out = stage(path);
    ASSERT_FALSE(out.staged);
    EXPECT_EQ(out.staged.error(), errors[i]);
    EXPECT_FALSE(std::filesystem::exists(out.file));
  }
}

TEST(XlsReader, BooleansAndErrorsInShortAndLongWorkbookStreams) {
  // A short workbook stream lives in the compound file's mini stream, a long one in its sectors.
  for (std::size_t filler : {0, 600}) {
    SCOPED_TRACE(filler);
    // The two header texts come first, so the checks by position below start at index 2.
    test::Grid grid = {{Value::str("flag"), Value::str("error")},
                       {Value::yes_no(true), Value::error("#REF!")},
                       {Value::yes_no(false), Value::error("#GETTING_DATA")}};
    for (std::size_t i = 0; i < filler; ++i) grid.push_back({Value::yes_no(i % 2), Value::error("#NUM!")});
    auto path = test::source("flags.xls");
    test::write_xls(path, {{"Sheet1", grid}});
    // Streams under 4,096 bytes go into the mini stream. The size check confirms that the filler
    // really moves the workbook across that border, so that both ways of storing it are tested.
    EXPECT_EQ(filler > 0, std::filesystem::file_size(path) > 4096 + 5 * 512);
    auto cells = read_cells(path);
    ASSERT_TRUE(cells) << cells.error();
    // Three rows of two cells make 6, and each filler row adds 2, so 600 filler rows give 1,206
    // cells with the last on row 602.
    ASSERT_EQ(cells->size(), 6 + 2 * filler);
    EXPECT_EQ((*cells)[2], (Found{1, 0, true}));
    EXPECT_EQ((*cells)[3], (Found{1, 1, ErrorName::Ref}));
    EXPECT_EQ((*cells)[4], (Found{2, 0, false}));
    EXPECT_EQ((*cells)[5], (Found{2, 1, ErrorName::GettingData}));
    EXPECT_EQ(cells->back(), filler ? (Found{2 + filler, 1, ErrorName::Num}) : (Found{2, 1, ErrorName::GettingData}));
  }
}

TEST(Formats, DateSystemsInEveryFormat) {
  // Serial days in both systems, and a time of day alone; ODS stores the calendar date itself.
  const double days[] = {0, 1.5, 61, 0.25};
  for (bool date1904 : {false, true}) {
    for (const auto& [kind, ext] : KINDS) {
      if (kind == Kind::Ods) continue;
      SCOPED_TRACE(std::string(ext) + (date1904 ? " 1904" : " 1900"));
      test::Grid grid = {{Value::str("when")}};
      for (double serial : days) grid.push_back({Value::date(serial)});
      grid.push_back({Value::time(0.75)});
      auto path = test::source(std::string("dates.") + ext);
      write(kind, path, {{"Sheet1", grid}}, date1904);
      auto out = stage(path);
      ASSERT_TRUE(out.staged) << out.staged.error();
      auto rows = test::parquet_rows(out.file);
      ASSERT_EQ(rows.size(), 5u);
      std::vector<std::string> seen;
      for (const auto& row : rows) seen.push_back(row[0]);
      // Fractions in the column make all of it timestamps, so whole days show midnight. Day 61 is
      // 1 March in the 1900 system but 2 March 1904 in the other, which starts at 0 on 1 January
      // of a true leap year. The lone time 0.75 is 18:00 on day 0.
      Names expected = date1904 ? Names{"1904-01-01 00:00:00", "1904-01-02 12:00:00", "1904-03-02 00:00:00",
                                        "1904-01-01 06:00:00", "1904-01-01 18:00:00"}
                                : Names{"1899-12-31 00:00:00", "1900-01-01 12:00:00", "1900-03-01 00:00:00",
                                        "1899-12-31 06:00:00", "1899-12-31 18:00:00"};
      if (kind == Kind::Xls) {
        // FreeXL puts day 0 of either system on the day after it.
        expected[0] = date1904 ? "1904-01-02 00:00:00" : "1900-01-01 00:00:00";
        // Only the serials below 1 with a date style move. The last value has a time style and
        // stays on day 0 in XLS as well.
        expected[3] = date1904 ? "1904-01-02 06:00:00" : "1900-01-01 06:00:00";
      }
      EXPECT_EQ(seen, expected);
    }
  }
}

TEST(Formats, ForeignDamagedAndProtectedFiles) {
  auto text = test::source("notes.xls");
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the file is read.
  std::ofstream(text) << "this is not a workbook at all";
  auto zip = test::source("zip.xls");
  // A sound XLSX under an .xls name is refused: that extension fixes the expected format, whereas
  // an .xlx file is judged by its content.
  test::write_xlsx(zip, {{"Sheet1", SAMPLE}});
  auto locked = test::source("locked.xls");
  test::write_xls(locked, {{"Sheet1", SAMPLE}}, false, true);
  auto junk = test::source("junk.xlx");
  std::ofstream(junk) << "neither a ZIP archive nor a compound file";
  // An ODS saved with a password lists encryption data in its manifest; a text document has its
  // own media type.
  auto sealed = test::source("sealed.ods"), letter = test::source("letter.ods");
  auto parts = test::ods_parts("");
  // The positions depend on the order of ods_parts(): the media type is part 0 and the manifest
  // part 2. The entry goes in before the closing tag so that the manifest stays well formed.
  parts[2].second.insert(parts[2].second.rfind("</manifest:manifest>"),
                         "<manifest:file-entry manifest:full-path=\"x\"><manifest:encryption-data/>"
                         "</manifest:file-entry>");
  test::write_zip(sealed, parts);
  parts = test::ods_parts("");
  parts[0].second = "application/vnd.oasis.opendocument.text";
  test::write_zip(letter, parts);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {text, "That workbook could not be opened (the file is not an XLS workbook)."},
      {zip, "That workbook could not be opened (the file is not an XLS workbook)."},
      {locked, "That workbook could not be opened (the workbook is protected by a password)."},
      {junk, "That workbook could not be opened (the file is not a workbook of any kind this program reads)."},
      {sealed, "That workbook could not be opened (the workbook is protected by a password)."},
      {letter, "That workbook could not be opened (the file is not an OpenDocument spreadsheet)."},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path.filename().string());
    // Listing the sheets and staging must give the same message, so both are asked for each file.
    auto names = sheets(path);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), error);
    auto out = stage(path);
    ASSERT_FALSE(out.staged);
    EXPECT_EQ(out.staged.error(), error);
  }
}

// However an XLS is damaged, the refusal names the damage, never the reader's own calling conventions.
TEST(XlsReader, DamagedWorkbooksAreRefusedInTheUsersWords) {
  auto good = test::source("whole.xls");
  test::write_xls(good, {{"Sheet1", SAMPLE}});
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> damaged;
  // The cuts start at 512 to keep the compound file's header whole. Steps of 61 here and 37 below
  // share no factor with the 512-byte sectors, so the damage falls at shifting places within them.
  for (std::size_t at = 512; at < bytes.size(); at += 61) damaged.push_back(bytes.substr(0, at));
  for (std::size_t at = 0; at < bytes.size(); at += 37) {
    std::string flipped = bytes;
    // Inverting all eight bits guarantees that the byte changes. The cast is needed because ~
    // works on an int.
    flipped[at] = static_cast<char>(~flipped[at]);
    damaged.push_back(std::move(flipped));
  }
  auto path = test::source("damaged.xls");
  // Damage may land where the workbook can still be read, so no single case has to fail. The count
  // at the end makes sure that at least one message was really checked.
  std::size_t refused = 0;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged[i];
    auto names = sheets(path);
    std::vector<std::string> errors;
    if (!names) errors.push_back(names.error());
    // The sheet name is taken from the damaged file, since the damage may have changed the name
    // itself.
    if (names && !names->empty()) {
      auto out = stage(path, names->front());
      if (!out.staged) errors.push_back(out.staged.error());
    }
    for (const auto& error : errors) {
      ++refused;
      EXPECT_EQ(error.find("called wrongly"), std::string::npos) << i << ": " << error;
    }
  }
  EXPECT_GT(refused, 0u);
}

TEST(Formats, AnXlxFileOfEachKindIsReadAsWhatItHolds) {
  for (const auto& [kind, ext] : KINDS) {
    SCOPED_TRACE(ext);
    // All four kinds share the .xlx extension, so only the content can tell the reader which
    // format it has.
    auto path = test::source(std::string(ext) + "-inside.xlx");
    write(kind, path, {{"Sheet1", SAMPLE}});
    auto names = sheets(path);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, Names{"Sheet1"});
    auto out = stage(path);
    ASSERT_TRUE(out.staged) << out.staged.error();
    EXPECT_EQ(out.staged->rows, 4u);
  }
}

TEST(Formats, MissingSheetsAndSheetLimitsAnswerAlike) {
  for (const auto& [kind, ext] : KINDS) {
    SCOPED_TRACE(ext);
    auto path = test::source(std::string("limits.") + ext);
    // 1,001 columns by 8,000 rows: one column past 8,000,000 cells.
    test::Grid grid(8000);
    // Only two cells are filled, one at the far right of the first row and one at the start of the
    // last row. The limit must therefore apply to the extent they span, 8,008,000 cells, and not
    // to the number of cells present.
    grid[0].resize(1001);
    grid[0][1000] = Value::num(1);
    grid[7999].push_back(Value::num(1));
    write(kind, path, {{"Sheet1", grid}});
    auto out = stage(path);
    ASSERT_FALSE(out.staged);
    EXPECT_EQ(out.staged.error(), SHEET_TOO_LARGE);
    EXPECT_FALSE(std::filesystem::exists(out.file));
    // The same oversized file is asked for a sheet it lacks, and the answer must name that sheet
    // instead of reporting the size.
    auto missing = stage(path, "Nope");
    ASSERT_FALSE(missing.staged);
    EXPECT_EQ(missing.staged.error(), "the workbook has no sheet named \"Nope\"");
  }
}

}  // namespace
}  // namespace zarnu::xlsx
