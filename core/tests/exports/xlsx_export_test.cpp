/*
 * Exports views to real .xlsx files and reads them back with outside programs, so what is checked
 * is the workbook itself and not the writer's own account of it. Small tables built in memory pass
 * through a replayed view into the exporter, and the result is compared as LibreOffice shows it or
 * as the XML parts store it. The failure tests cover limits, cancels and a killed process. They
 * check that the destination keeps its former state and that no hidden output or scratch folder
 * stays behind once the export has failed or been recovered.
 */
#include "exports/xlsx_export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/work_dir.hpp"
#include "outputs/export_journal.hpp"
#include "state/op.hpp"
#include "support.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"
#include "view/snapshot.hpp"

namespace zarnu::exports {
namespace {

namespace fs = std::filesystem;
using engine::Connection;
using engine::quote_ident;
using engine::quote_literal;
using state::Op;
using support::TempDir;
using test::Shown;
using view::export_sql;

// Replays the operations in list order onto a fresh view; an empty list gives the view with
// nothing changed.
state::View view_of(const std::vector<Op>& ops) {
  state::View view;
  for (const auto& op : ops) state::replay(view, op);
  return view;
}

// Expected text cell: sheets_as_shown asks LibreOffice to quote text cells, so quoted is true for
// these.
Shown text(std::string t) {
  return {std::move(t), true};
}
// Expected cell that is not text: a number or a date as its format shows it, or a blank cell,
// which comes back as an unquoted empty string.
Shown shown(std::string t) {
  return {std::move(t), false};
}

// Looks for the export's hidden file, which is written beside the destination. Subfolders are not
// searched.
bool hidden_outputs_in(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".zarnu-output-")) return true;
  return false;
}

// The writer's folders left in this run's working folder.
std::vector<std::string> scratch_folders() {
  std::vector<std::string> out;
  auto session = support::test_env().session();
  EXPECT_TRUE(session) << session.error();
  if (!session) return out;
  for (const auto& entry : fs::directory_iterator(*session))
    if (entry.path().filename().string().starts_with("zarnu-xlsx-")) out.push_back(entry.path().string());
  return out;
}

// The files this process holds open that have no name any more: temporary files.
std::vector<fs::path> open_unnamed_files() {
  // Linux shows each open descriptor as a link in /proc/self/fd and adds " (deleted)" to the path
  // once the file is unlinked. Cutting that ending off gives back the path the file had, so a
  // caller can tell which folder it was made in.
  std::vector<fs::path> out;
  constexpr std::string_view DELETED = " (deleted)";
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A link that cannot be read sets ec and is skipped instead of throwing.
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.ends_with(DELETED)) out.emplace_back(target.substr(0, target.size() - DELETED.size()));
  }
  return out;
}

// The digest comes from another program reading the finished file, so it does not depend on the
// export's own hashing.
std::string sha256_of(const fs::path& file) {
  const std::string out = test::output_of("openssl dgst -sha256 -r " + test::shell_quote(file.string()));
  return out.substr(0, out.find(' '));
}

const std::vector<std::string> KIND_COLS = {"txt", "num", "flag", "day", "stamp", "when"};

// The columns mix values that fit their kind with ones that do not, such as 007 among the numbers
// and a stamp with half a second, so one table exercises both the kind of a column and the
// fallback of a single cell. The day and when columns also hold a NULL.
Connection kinds_db() {
  return test::database(
      "CREATE TABLE t AS SELECT * FROM (VALUES "
      "(0::BIGINT, '007', '7', '0', '2026-09-10', '2026-09-10 14:05:00', '2026-09-10'), "
      "(1, '=1+1', '007', '1', '2026-01-31', '2026-09-10 14:05:00.5', '2025-12-01'), "
      "(2, 'hello', '1234567890123456', '1', NULL, '1999-12-31 23:59:59', '2024-02-29'), "
      "(3, NULL, '1,234.50', '0', '2026-02-28', '2026-01-01 00:00:01', NULL)) "
      "v(__rid, txt, num, flag, day, stamp, \"when\")");
}

TEST(XlsxExport, CellsReadBackAsTheirKindsWithTheirFormats) {
  TempDir dir;
  auto con = kinds_db();
  // The rename changes the header, while the columns are still passed in by their source names.
  // The date format changes how a date is shown, not its kind: 2026-09-10 appears as 10/09/2026.
  const auto view = view_of({Op::RenameColumn{"txt", "Text"}, Op::DateFormat{"when", "%d/%m/%Y", "dmy"}});

  auto kinds = export_cell_kinds(con, KIND_COLS, view);
  ASSERT_TRUE(kinds) << kinds.error();
  // The flag column holds just 0 and 1 and stays text. The num column counts as numbers although
  // 007 and the 16-digit value cannot be stored as numbers exactly; those cells are settled one by
  // one when written.
  EXPECT_EQ(*kinds, (std::vector<CellKind>{CellKind::Text, CellKind::Number, CellKind::Text, CellKind::Date,
                                           CellKind::DateTime, CellKind::Date}));

  const fs::path dest = dir / "kinds.xlsx";
  std::atomic<bool> cancel{false};
  std::vector<std::string> held_open;
  auto written = export_xlsx_verified(con, KIND_COLS, view, dest, {}, cancel);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->rows, 4u);
  EXPECT_EQ(written->sheets, 1u);
  ASSERT_TRUE(written->receipt);
  EXPECT_EQ(written->receipt->sha256, sha256_of(dest));
  EXPECT_EQ(written->receipt->size, fs::file_size(dest));
  EXPECT_TRUE(scratch_folders().empty());
  EXPECT_FALSE(hidden_outputs_in(dir.path()));

  const auto sheets = test::sheets_as_shown(dir.path(), dest);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_TRUE(sheets.contains("Data"));
  // A cell that its column's reading refuses is kept as text: in num, 7 is a number, 007 stays
  // quoted, and 1,234.50 becomes 1234.5. In stamp the value ending in .5 stays text for the same
  // reason. NULL comes back as a blank unquoted cell in all column kinds here.
  const std::vector<std::vector<Shown>> want = {
      {text("Text"), text("num"), text("flag"), text("day"), text("stamp"), text("when")},
      {text("007"), shown("7"), text("0"), shown("2026-09-10"), shown("2026-09-10 14:05:00"), shown("10/09/2026")},
      {text("=1+1"), text("007"), text("1"), shown("2026-01-31"), text("2026-09-10 14:05:00.5"), shown("01/12/2025")},
      {text("hello"), text("1234567890123456"), text("1"), shown(""), shown("1999-12-31 23:59:59"),
       shown("29/02/2024")},
      {shown(""), shown("1234.5"), text("0"), shown("2026-02-28"), shown("2026-01-01 00:00:01"), shown("")},
  };
  EXPECT_EQ(sheets.at("Data"), want);

  // The header row is frozen, and the formula-like text is inline text, never a formula.
  const std::string sheet = test::zip_part(dest, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(ySplit="1")"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(state="frozen")"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<f>"), std::string::npos) << sheet;
}

TEST(XlsxExport, CellKindsFollowWhatEveryValueReadsAs) {
  struct Case {
    std::string name;
    std::vector<std::string> values;  // "<null>" for NULL
    CellKind kind;
  };
  // Blank values do not vote, but a column of nothing but blanks is text. One value with a time
  // turns a date column into date-time, as in stamps. A column of ones is taken for flags and
  // stays text, while 2026 and 1999 are plain numbers. Spaces and tabs around a number do not
  // hinder the column's kind.
  const std::vector<Case> cases = {
      {"money", {"(1,234.50)", "$ 12", "-\u20AC5", "\u00A31,000,000", "7"}, CellKind::Number},
      {"groups", {"1,23", "5"}, CellKind::Text},
      {"spaced", {" 12", "3\t", "<null>", ""}, CellKind::Number},
      {"decimals", {"0.5", "2"}, CellKind::Number},
      {"ones", {"1", "1", "1"}, CellKind::Text},
      {"flags", {"yes", "no", "YES"}, CellKind::Text},
      {"blank", {"<null>", "", "<null>"}, CellKind::Text},
      {"dates", {"2026-09-10", "2026/09/11", "2026-01-01"}, CellKind::Date},
      {"stamps", {"2026-09-10", "2026-09-10 00:00:01"}, CellKind::DateTime},
      {"mixed", {"2026-09-10", "soon"}, CellKind::Text},
      {"years", {"2026", "1999"}, CellKind::Number},
      // The smallest and the largest value read, one between them does not.
      {"between", {"1", "5x", "9"}, CellKind::Text},
      {"between_dates", {"2026-01-01", "2026-05-xx", "2026-12-31"}, CellKind::Text},
  };
  std::string select;
  std::vector<std::string> cols;
  // Turns the cases on their side: each case becomes a column and each value a row, with shorter
  // lists filled up with NULL. Five is the length of the longest list, so a case with more values
  // needs this bound raised, or its last values would never reach the table.
  for (std::size_t row = 0; row < 5; ++row) {
    if (!select.empty()) select += " UNION ALL ";
    select += "SELECT " + std::to_string(row) + "::BIGINT AS __rid";
    for (const auto& c : cases) {
      const std::string value = row < c.values.size() ? c.values[row] : "<null>";
      select += ", " + (value == "<null>" ? std::string("NULL::VARCHAR") : quote_literal(value)) + " AS " +
                quote_ident(c.name);
    }
  }
  for (const auto& c : cases) cols.push_back(c.name);
  auto con = test::database("CREATE TABLE t AS " + select);
  auto kinds = export_cell_kinds(con, cols, view_of({}));
  ASSERT_TRUE(kinds) << kinds.error();
  // Kinds come back in the order of cols, which was filled in the order of cases, so one index
  // serves both.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ((*kinds)[i], cases[i].kind) << cases[i].name;
}

TEST(XlsxExport, AnEmptyViewGivesOneDataSheetWithOnlyItsHeader) {
  TempDir dir;
  auto con = kinds_db();
  auto view = view_of({});
  // These are the ids of all four rows in kinds_db, so the view keeps its columns but has no rows.
  view.deleted = {0, 1, 2, 3};
  const fs::path dest = dir / "empty.xlsx";
  std::vector<std::uint64_t> reported;
  auto written = export_xlsx_split_inner(
      con, KIND_COLS, view, dest, [&](std::uint64_t rows) { reported.push_back(rows); }, 2, nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->rows, 0u);
  EXPECT_EQ(written->sheets, 1u);
  EXPECT_FALSE(written->receipt);
  // Progress is still reported once, with 0, so a caller waiting for a final report gets one.
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{0}));

  const auto sheets = test::sheets_as_shown(dir.path(), dest);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_TRUE(sheets.contains("Data"));
  EXPECT_EQ(sheets.at("Data"), (std::vector<std::vector<Shown>>{{text("txt"), text("num"), text("flag"), text("day"),
                                                                 text("stamp"), text("when")}}));
  const std::string sheet = test::zip_part(dest, "xl/worksheets/sheet1.xml");
  // With no rows below it the header is not frozen, though its bold style is still there.
  EXPECT_EQ(sheet.find("<pane"), std::string::npos) << sheet;
  EXPECT_NE(test::zip_part(dest, "xl/styles.xml").find("<b/>"), std::string::npos);
}

// Every row of the view's export, as LibreOffice shows the sheets one after the other (headers dropped).
void expect_sheets_hold_the_export(Connection& con, std::span<const std::string> cols, const state::View& view,
                                   const std::map<std::string, std::vector<std::vector<Shown>>>& sheets,
                                   const std::vector<std::pair<std::string, std::size_t>>& expected_sheets) {
  // The expected rows come from the same view's export query, so the order of the rows is checked
  // along with their contents.
  auto sql = export_sql(cols, view);
  ASSERT_TRUE(sql) << sql.error();
  auto rows = con.query(*sql);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(sheets.size(), expected_sheets.size());
  // Runs on across the sheets without a reset: with sheets of 1048575 and 1 rows, the second
  // sheet's single row is compared with result row 1048575, counted from zero.
  std::size_t next = 0;
  for (const auto& [name, count] : expected_sheets) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sheets.contains(name));
    const auto& sheet = sheets.at(name);
    // One more than the data rows, for the header that each sheet repeats.
    ASSERT_EQ(sheet.size(), count + 1);
    EXPECT_EQ(sheet[0], (std::vector<Shown>{text("n"), text("t")}));
    for (std::size_t r = 1; r < sheet.size(); ++r, ++next) {
      // n is a number column, t a text column.
      const std::vector<Shown> want = {shown(*rows->cells[next][0]), text(*rows->cells[next][1])};
      // An ASSERT stops at the first wrong row, as a shifted sheet could otherwise report a
      // million failures. It returns from this helper, not from the test that called it. The cells
      // are dereferenced above, so neither column may hold NULL.
      ASSERT_EQ(sheet[r], want) << "sheet row " << r;
    }
  }
  EXPECT_EQ(next, rows->size());
}

TEST(XlsxExport, SheetsHoldAtMostTheirRowLimitEachWithAFrozenHeader) {
  TempDir dir;
  // A sheet holds 1,048,576 rows including its header, which leaves 1,048,575 for data. This table
  // has one row more than that.
  auto con = test::database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i * 3)::VARCHAR AS n, 'r' || i AS t FROM range(1048576) r(i)");
  const std::vector<std::string> cols = {"n", "t"};
  std::atomic<bool> cancel{false};

  auto full = view_of({Op::Sort{"n", true}});
  // Removing one row brings the view to 1,048,575 rows, the most that still fits on one sheet.
  full.deleted = {17};
  std::vector<std::uint64_t> reported;
  bool writer_folder_used = false;
  std::vector<std::string> in_system_temp;
  const std::string system_temp = fs::temp_directory_path().string();
  auto one = export_xlsx_verified(
      con, cols, full, dir / "one.xlsx",
      [&](std::uint64_t rows) {
        reported.push_back(rows);
        // The writer's temporary files live in its own owner-only folder of the working folder.
        const auto scratch = scratch_folders();
        // An ASSERT in this callback ends the callback alone; the export goes on and the test is
        // marked as failed.
        ASSERT_EQ(scratch.size(), 1u);
        struct stat info {};
        ASSERT_EQ(::stat(scratch[0].c_str(), &info), 0);
        // The mask keeps the permission bits and drops the file type: read, write and enter for
        // the owner, nothing for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The writer's temporary files may already be unlinked while open, so a listing of the
        // folder would miss them; the open descriptors still show where they were made. At least
        // one must be in the scratch folder and none directly in the system's temporary folder.
        for (const auto& file : open_unnamed_files()) {
          if (file.parent_path() == scratch[0]) writer_folder_used = true;
          if (file.parent_path() == system_temp) in_system_temp.push_back(file.string());
        }
      },
      cancel);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->rows, 1048575u);
  EXPECT_EQ(one->sheets, 1u);
  EXPECT_TRUE(writer_folder_used);
  EXPECT_EQ(in_system_temp, std::vector<std::string>{});
  EXPECT_TRUE(scratch_folders().empty());
  // Every 50,000 rows, but the last report only once the workbook is saved.
  ASSERT_EQ(reported.size(), 21u);
  // 1,048,575 / 50,000 gives 20 full steps, the last at 20 * 50,000 = 1,000,000, and the closing
  // report with the exact total makes 21.
  EXPECT_EQ(reported[0], 50000u);
  EXPECT_EQ(reported[19], 1000000u);
  EXPECT_EQ(reported[20], 1048575u);
  expect_sheets_hold_the_export(con, cols, full, test::sheets_as_shown(dir.path(), dir / "one.xlsx"),
                                {{"Data", 1048575}});

  // The whole table is one row too long for a single sheet, so it splits into 1,048,575 rows and 1
  // row, and both sheets get a numbered name.
  const auto split = view_of({});
  auto two = export_xlsx_verified(con, cols, split, dir / "two.xlsx", {}, cancel);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->rows, 1048576u);
  EXPECT_EQ(two->sheets, 2u);
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
    const std::string sheet = test::zip_part(dir / "two.xlsx", part);
    EXPECT_NE(sheet.find(R"(state="frozen")"), std::string::npos) << part;
  }
  expect_sheets_hold_the_export(con, cols, split, test::sheets_as_shown(dir.path(), dir / "two.xlsx"),
                                {{"Data 1", 1048575}, {"Data 2", 1}});
}

TEST(XlsxExport, FillsFollowPaintsThenColumnRulesThenTheRow) {
  TempDir dir;
  auto con = test::database(
      "CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, 'x', '2026-01-02', NULL), (1, '', '2026-01-02', 'row'), "
      "(2, 'x', '2026-01-03', 'z'), (3, 'x', '2026-01-04', 'plain')) v(__rid, a, b, c)");
  const std::vector<std::string> cols = {"a", "b", "c"};
  auto view = view_of({});
  // The last field chooses how far a rule reaches: false colours the matching cell, true the whole
  // row. Row 1 therefore gets green in b from its own column's rule and yellow in a and c from the
  // row rule.
  view.marks = {
      {"b", "eq", "2026-01-02", "green", false},
      {"c", "eq", "row", "yellow", true},
      {"a", "eq", "", "purple", false},     // an empty value colours nothing
      {"gone", "eq", "x", "purple", true},  // names no visible column
  };
  // A paint names a row id and a column, or no column for the whole row. Row 2 is red throughout
  // except for a, where the paint on the cell wins over the paint on the row.
  view.paints = {{{0, std::string("a")}, "blue"}, {{2, std::nullopt}, "red"}, {{2, std::string("a")}, "blue"}};
  const fs::path dest = dir / "fills.xlsx";
  auto written = export_xlsx_split_inner(con, cols, view, dest, {}, XLSX_ROWS_PER_SHEET, nullptr);
  ASSERT_TRUE(written) << written.error();

  const std::string blue = "FFBFDBFE", green = "FFBBF7D0", yellow = "FFFDE68A", red = "FFFECACA";
  // Number format 14 is the built-in date; the plain date format gets a number format id of its own.
  const auto cells = test::cell_fills(dest);
  // The writer picks the id of the date format, so the test learns it from B5, a date cell without
  // a fill, and then expects the same id in the filled date cells.
  std::string date_format;
  ASSERT_TRUE(cells.contains("B5"));
  date_format = cells.at("B5").substr(cells.at("B5").find(' ') + 1);
  // Row id n is on sheet row n + 2, after the header and because sheets count from 1. C2 is
  // missing on purpose: it is NULL and has no colour, so no cell is written, while the empty A3 is
  // written to carry its yellow.
  const std::map<std::string, std::string> want = {
      {"A1", "- 0"},
      {"B1", "- 0"},
      {"C1", "- 0"},
      {"A2", blue + " 0"},
      {"B2", green + " " + date_format},
      {"A3", yellow + " 0"},  // empty, but inside a coloured row
      {"B3", green + " " + date_format},
      {"C3", yellow + " 0"},
      {"A4", blue + " 0"},
      {"B4", red + " " + date_format},
      {"C4", red + " 0"},
      {"A5", "- 0"},
      {"B5", "- " + date_format},
      {"C5", "- 0"},
  };
  EXPECT_EQ(cells, want);
  EXPECT_NE(date_format, "0");

  // One fill format per (column, colour): blue, green, yellow and red in their columns, and no more.
  const std::string styles = test::zip_part(dest, "xl/styles.xml");
  for (const auto& colour : {blue, green, yellow, red}) EXPECT_EQ(test::occurrences(styles, colour), 1u) << colour;
  // The slice keeps out xf elements from other sections of the styles. Blue, green with the date
  // format, yellow, red with the date format and plain red make five formats; with the default,
  // the header and the unfilled date that is 8.
  const auto xfs = styles.substr(styles.find("<cellXfs"), styles.find("</cellXfs>") - styles.find("<cellXfs"));
  // The default, the bold header, the plain date, then (a, blue), (b, green), (a, yellow), (c, yellow), (b, red)
  // and (c, red), of which (a, yellow) and (c, yellow), and likewise the red pair, are alike.
  EXPECT_EQ(test::occurrences(xfs, "<xf "), 8u) << xfs;

  // A picture of the sheet, kept for a person to look at; its fills are there.
  test::libreoffice(dir.path(), "pdf", dest);
  const fs::path artifacts = fs::path(ZARNU_TEST_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  // With -singlefile, pdftoppm adds .png and no page number, which gives the name that the next
  // command reads.
  test::output_of("pdftoppm -png -r 60 -singlefile " + test::shell_quote((dir / "fills.pdf").string()) + " " +
                  test::shell_quote((artifacts / "xlsx-fills").string()));
  const std::string histogram = test::output_of(
      "convert " + test::shell_quote((artifacts / "xlsx-fills.png").string()) + " -format %c histogram:info:-");
  // The first two hex digits are the alpha part, which the histogram's colours are searched
  // without: FFBFDBFE is looked up as #BFDBFE.
  for (const auto& colour : {blue, green, yellow, red})
    EXPECT_NE(histogram.find("#" + colour.substr(2)), std::string::npos) << colour << "\n" << histogram;
}

TEST(XlsxExport, LimitsGiveTheirSentencesAndLeaveTheDestinationAlone) {
  TempDir dir;
  const fs::path dest = dir / "kept.xlsx";
  // Known content in the destination shows whether a refused export touched it.
  support::write_text(dest, "old bytes");
  // The wide value has 2 * 10,000 = 20,000 characters but (2 + 3) * 10,000 = 50,000 bytes, so it
  // would break the limit of 32,767 if bytes were counted. The fits column is exactly at the limit
  // and over is one character past it.
  auto con = test::database(
      "CREATE TABLE t AS SELECT 0::BIGINT AS __rid, repeat('\u00E9\u20AC', 10000)[1:20000] AS wide, "
      "repeat('a', 32767) AS fits, repeat('a', 32768) AS over");

  std::vector<std::string> many;
  // Makes one column more than the limit of 16384. None of these names is in the table, so the
  // expected sentence appears only if the count is checked before the columns are looked up.
  for (int i = 0; i < 16385; ++i) many.push_back("c" + std::to_string(i));
  auto wide = export_xlsx_split_inner(con, many, view_of({}), dest, {}, XLSX_ROWS_PER_SHEET, nullptr);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().text, "16385 columns is more than a spreadsheet can hold (16384)");

  const std::vector<std::string> cols = {"wide", "fits", "over"};
  auto none = export_xlsx_split_inner(con, cols, view_of({}), dest, {}, 0, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Each sheet must hold at least one row.");

  // This failure depends on a cell's value and not on the arguments, so the checks below also look
  // for a hidden file or scratch folder left by the attempt.
  auto over = export_xlsx_split_inner(con, cols, view_of({}), dest, {}, XLSX_ROWS_PER_SHEET, nullptr);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(support::read_text(dest), "old bytes");
  EXPECT_FALSE(hidden_outputs_in(dir.path()));
  EXPECT_TRUE(scratch_folders().empty());

  // The limit counts characters: 20,000 characters of two and three bytes each fit.
  auto fits =
      export_xlsx_split_inner(con, cols, view_of({Op::DropColumn{"over"}}), dest, {}, XLSX_ROWS_PER_SHEET, nullptr);
  ASSERT_TRUE(fits) << fits.error();
  const std::string sheet = test::zip_part(dest, "xl/worksheets/sheet1.xml");
  // The pair is found 10,000 times, so the long value was neither cut nor altered.
  EXPECT_EQ(test::occurrences(sheet, "\u00E9\u20AC"), 10000u);
}

TEST(XlsxExport, ACancelWhileRowsAreWrittenLeavesTheDestinationAsItWas) {
  TempDir dir;
  // 300,000 rows are well past the first progress report at 50,000, so the cancel arrives with
  // rows still to be written.
  auto con = test::database(
      "CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS n, 'r' || i AS t FROM range(300000) r(i)");
  const std::vector<std::string> cols = {"n", "t"};
  support::write_text(dir / "old.xlsx", "old bytes");
  for (const fs::path& dest : {dir / "new.xlsx", dir / "old.xlsx"}) {
    SCOPED_TRACE(dest.string());
    // A fresh flag for each destination, since the callback leaves it set and the second export
    // would otherwise be stopped before its first row.
    std::atomic<bool> cancel{false};
    // What a cancel does: the flag, then the query interrupted.
    auto written = export_xlsx_verified(
        con, cols, view_of({}), dest,
        [&](std::uint64_t) {
          // The flag is set before the interrupt, so by the time the query fails the export can
          // tell a cancel from an ordinary query error.
          cancel = true;
          con.interrupt();
        },
        cancel);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Failure::Kind::cancelled) << written.error();
    EXPECT_FALSE(hidden_outputs_in(dir.path()));
    EXPECT_TRUE(scratch_folders().empty());
  }
  // A destination that did not exist must still not exist, and one that did must keep its bytes.
  EXPECT_FALSE(fs::exists(dir / "new.xlsx"));
  EXPECT_EQ(support::read_text(dir / "old.xlsx"), "old bytes");

  // A flag set while no statement ran (its interrupt lost) still stops the export.
  std::atomic<bool> early{true};
  auto written = export_xlsx_verified(con, cols, view_of({}), dir / "old.xlsx", {}, early);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, Failure::Kind::cancelled);
  EXPECT_EQ(support::read_text(dir / "old.xlsx"), "old bytes");
  EXPECT_FALSE(hidden_outputs_in(dir.path()));
}

TEST(XlsxExport, AKillWhilePackingIsUndoneAtTheNextStart) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path dest = dir / "packing.xlsx";
  // The export runs in its own process so that it can be killed without taking the test down. The
  // data folder is shared with the recovering child below, which has to find there what this one
  // recorded.
  const pid_t child = support::start_child([&] {
    set_data_dir(data);
    auto con = test::database(
        "CREATE TABLE t AS SELECT i::BIGINT AS __rid, i::VARCHAR AS n, md5(i::VARCHAR) AS a, md5((i + 1)::VARCHAR) "
        "AS b FROM range(600000) r(i)");
    std::atomic<bool> cancel{false};
    const std::vector<std::string> cols = {"n", "a", "b"};
    auto written = export_xlsx_verified(con, cols, view_of({}), dest, {}, cancel);
    // The child leaves at once with a status and does not run on into the rest of the parent's
    // test.
    std::_Exit(written ? 0 : 1);
  });
  // The workbook is being packed once its hidden file beside the destination has bytes.
  bool packing = false;
  while (!packing) {
    int status = 0;
    // WNOHANG returns 0 while the child runs and its pid once it has ended. Without this check an
    // export that finished or failed too early would leave the loop spinning for ever.
    if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "the export ended before it was seen packing";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::error_code ec;
      // The file may vanish between the listing and the size call. file_size then returns the
      // largest value, which is above 0, so ec has to be checked as well.
      if (entry.path().filename().string().starts_with(".zarnu-output-") && fs::file_size(entry.path(), ec) > 0 && !ec)
        packing = true;
    }
  }
  ::kill(child, SIGKILL);
  // SIGKILL cannot be caught, so the child had no chance to clean up. The status must show death
  // by signal, which rules out an export that ended by itself just before the kill.
  ASSERT_TRUE(WIFSIGNALED(support::wait_for(child)));
  EXPECT_FALSE(fs::exists(dest));
  // Without a leftover file here, the recovery below would have nothing to undo and its checks
  // would prove nothing.
  ASSERT_TRUE(hidden_outputs_in(dir.path()));
  EXPECT_TRUE(support::exited_cleanly(support::run_in_child([&] {
    // A new process on the same data folder stands for the next start. Recovery must remove the
    // hidden file and must not turn it into a finished destination.
    set_data_dir(data);
    CHILD_CHECK(outputs::recover_exports());
    CHILD_CHECK(!hidden_outputs_in(dir.path()) && !fs::exists(dest));
  })));
}

TEST(XlsxExport, AMaskedDateColumnGetsNoDateFormat) {
  auto con = kinds_db();
  // The format asks for hours and minutes, so the column becomes date-time although its values are
  // plain dates; with %d/%m/%Y alone the same column is a date.
  const auto formatted = view_of({Op::DateFormat{"when", "%d/%m/%Y %H:%M", "dmy"}});
  auto plain = export_date_formats(KIND_COLS, formatted);
  EXPECT_EQ(plain, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt, "%d/%m/%Y %H:%M"}));
  auto kinds = export_cell_kinds(con, KIND_COLS, formatted);
  ASSERT_TRUE(kinds) << kinds.error();
  EXPECT_EQ(kinds->back(), CellKind::DateTime);

  auto masked = formatted;
  // The masks are replayed on top of the date format, which stays in the view's history. Masked
  // values may no longer be dates, so the format is withheld and both columns fall back to text.
  state::replay(masked, Op::Mask{"when", "full"});
  state::replay(masked, Op::Mask{"day", "year"});
  // A vector of six empty optionals: one entry for each name in KIND_COLS, none with a format.
  EXPECT_EQ(export_date_formats(KIND_COLS, masked), std::vector<std::optional<std::string>>(6));
  kinds = export_cell_kinds(con, KIND_COLS, masked);
  ASSERT_TRUE(kinds) << kinds.error();
  // Index 3 is day, masked without ever having a format, and index 5 is when, which had one.
  EXPECT_EQ((*kinds)[3], CellKind::Text);
  EXPECT_EQ((*kinds)[5], CellKind::Text);
}

}  // namespace
}  // namespace zarnu::exports
