/*
 * Checks where reading a workbook must refuse: at size and count limits, tried on the last
 * accepted and the first refused value, and on archives that are damaged or lie about themselves.
 * Each test writes a workbook to disk, often patches its recorded size or CRC-32 afterwards, then
 * hands the path to the reading code. Preflight looks at the archive before any sheet is read,
 * while the later calls read the parts themselves, so some files pass the first and fail in the
 * second. Where staging is refused, the tests also require that no file is left at the staging
 * path.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "formats.hpp"
#include "support.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/preflight.hpp"
#include "xlsx/staging.hpp"

namespace zarnu::xlsx {
namespace {

// Growing the file with ftruncate writes no data, so on a file system with sparse files half a
// gigabyte costs almost no disk space. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::filesystem::path sparse_file(const std::string& name, off_t size) {
  auto path = test::source(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

// Folds success into the empty string, so one EXPECT_EQ covers both outcomes and prints the
// message when it differs.
std::string error_of(const std::expected<void, std::string>& result) {
  return result ? "" : result.error();
}

TEST(Preflight, FileSizeAtItsEdge) {
  // 536,870,912 bytes is 512 MiB, and one byte more is refused. The content is all zeros, so this
  // pass rests on the size and not on a readable workbook.
  EXPECT_EQ(error_of(preflight(sparse_file("edge.xls", 536'870'912))), "");
  EXPECT_EQ(error_of(preflight(sparse_file("over.xls", 536'870'913))), TOO_LARGE);
  EXPECT_NE(error_of(preflight(test::scratch() / "absent.xlsx")), "");
}

TEST(Preflight, EntryCountAtItsEdge) {
  for (std::size_t count : {100'000u, 100'001u}) {
    auto path = test::source("entries-" + std::to_string(count) + ".xlsx");
    test::write_empty_entries(path, count);
    EXPECT_EQ(error_of(preflight(path)), count == 100'000 ? "" : std::string(TOO_MANY_ENTRIES)) << count;
  }
}

TEST(Preflight, DeclaredSizesAtTheirEdge) {
  for (std::uint32_t extra : {0u, 1u}) {
    auto path = test::source("declared.xlsx");
    // Rewritten on each pass, which clears the sizes patched in by the pass before. The two
    // declared sizes add up to 512 MiB exactly, then to one byte more. Neither entry comes near
    // that alone, so it is the sum that is judged, and from the declared sizes, as the real
    // contents are one byte each.
    test::write_zip(path, {{"a", "x"}, {"b", "y"}});
    test::declare_size(path, "a", 268'435'456);
    test::declare_size(path, "b", 268'435'456 + extra);
    EXPECT_EQ(error_of(preflight(path)), extra ? std::string(EXPANDS_TOO_FAR) : "") << extra;
  }
}

TEST(Preflight, DamagedAndForeignFiles) {
  auto damaged = test::source("damaged.xlsx");
  test::Book book;
  book.sheets = {{"Sheet1", "<row><c><v>1</v></c></row>"}};
  test::write_book(damaged, book);
  // A ZIP archive is found through the directory record at its very end, at least 22 bytes long,
  // so losing 30 bytes breaks it.
  std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 30);
  auto opened = sheets(damaged);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("That workbook could not be opened (")) << opened.error();

  // An encrypted workbook is a compound document, not a ZIP archive: it passes the archive check
  // and the reader refuses it.
  auto encrypted = test::source("encrypted.xlsx");
  // The 8 signature bytes and 504 zeros make 512 bytes, the length of a compound file header. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before preflight
  // looks.
  std::ofstream(encrypted, std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
  EXPECT_EQ(error_of(preflight(encrypted)), "");
  auto refused = sheets(encrypted);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("That workbook could not be opened (")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(").")) << refused.error();
}

std::filesystem::path one_sheet(const std::string& name, const std::string& cells) {
  test::Book book;
  book.sheets = {{"Sheet1", cells}};
  auto path = test::source(name);
  test::write_book(path, book);
  return path;
}

TEST(SheetLimits, EachRefusesAtItsEdgeAndStagesNothing) {
  // Column EWV is 5*676 + 23*26 + 22 = 4000, so EWW gives 2,000 * 4,001 = 8,002,000 cells and is
  // refused. AA to EXV is 27 to 4026, again 4,000 columns. The last four cases hold a single cell,
  // so only the bounds of row 1,048,576 and column XFD (16,384) can decide them.
  const std::pair<std::string, bool> cases[] = {
      // 2,000 rows by 4,000 columns spanned by two cells is exactly 8,000,000.
      {"<row r=\"1\"><c r=\"A1\"/></row><row r=\"2000\"><c r=\"EWV2000\"/></row>", true},
      {"<row r=\"1\"><c r=\"A1\"/></row><row r=\"2000\"><c r=\"EWW2000\"/></row>", false},
      // Only the spanned rectangle counts, wherever it starts.
      {"<row r=\"5001\"><c r=\"AA5001\"/></row><row r=\"7000\"><c r=\"EXV7000\"/></row>", true},
      {"<row r=\"1048576\"><c r=\"A1048576\"/></row>", true},
      {"<row r=\"1048577\"><c r=\"A1048577\"/></row>", false},
      {"<row r=\"1\"><c r=\"XFD1\"/></row>", true},
      {"<row r=\"1\"><c r=\"XFE1\"/></row>", false},
  };
  int n = 0;
  for (const auto& [cells, fits] : cases) {
    SCOPED_TRACE(cells);
    auto path = one_sheet("limit-" + std::to_string(n++) + ".xlsx", cells);
    auto checked = checked_workbook(path, "Sheet1");
    EXPECT_EQ(checked.has_value(), fits);
    if (fits) continue;
    EXPECT_EQ(checked.error(), SHEET_TOO_LARGE);
    auto file = private_staging(support::test_env());
    ASSERT_TRUE(file);
    auto staged = to_private_store(support::test_env(), path, "Sheet1", *file);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), SHEET_TOO_LARGE);
    EXPECT_FALSE(std::filesystem::exists(*file));
  }
}

TEST(SheetLimits, TheFirstOffendingCellStopsTheStream) {
  // A damaged cell after the offending one is never reached.
  auto path = one_sheet("first.xlsx", "<row r=\"1048577\"><c r=\"A1048577\"/><c r=\"!!\"/></row>");
  auto checked = checked_workbook(path, "Sheet1");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), SHEET_TOO_LARGE);
}

TEST(ArchiveReading, AnEntryIsNeverReadPastItsDeclaredSize) {
  auto path = one_sheet("lying.xlsx", "<row><c><v>" + std::string(5000, '1') + "</v></c></row>");
  // The part really holds over 5,000 characters. Preflight sees only the declared 200 and passes;
  // the mismatch shows once the entry is read.
  test::declare_size(path, "xl/worksheets/sheet1.xml", 200);
  EXPECT_EQ(error_of(preflight(path)), "");
  auto checked = checked_workbook(path, "Sheet1");
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("more than its declared size"), std::string::npos) << checked.error();
}

// Deflated parts are inflated from their stored bytes: damage to them or to their recorded CRC-32
// must end the read, whichever sheet reader meets it.
TEST(ArchiveReading, DamagedDeflatedDataOrAWrongCrcEndsTheRead) {
  std::string cells;
  // The values are all different (row 13 holds 102947 - 100003 = 2944), which keeps the deflated
  // part long enough for the damage done below to fall inside it.
  for (int r = 1; r <= 3000; ++r) cells += "<row><c><v>" + std::to_string(r * 7919 % 100003) + "</v></c></row>";
  const std::string part = "xl/worksheets/sheet1.xml";
  auto wrong_crc = one_sheet("wrong-crc.xlsx", cells);
  test::declare_crc(wrong_crc, part, 0x12345678);
  auto damaged = one_sheet("damaged-data.xlsx", cells);
  {
    std::string bytes;
    {
      // The inner block closes this stream before the same file is truncated and rewritten.
      std::ifstream in(damaged, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = bytes.find("PK\x03\x04");
    // A local file header has 30 fixed bytes and then the entry name, so the name is compared at
    // offset 30. The central directory uses another signature and is not matched.
    std::size_t header = std::string::npos;
    for (std::size_t i = at; i != std::string::npos; i = bytes.find("PK\x03\x04", i + 1))
      if (bytes.compare(i + 30, part.size(), part) == 0) header = i;
    ASSERT_NE(header, std::string::npos);
    const std::size_t data = header + 30 + part.size();
    // Inverting changes every one of these 60 bytes for certain, and leaves the headers and the
    // file length as they were.
    for (std::size_t i = data + 200; i < data + 260; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  }
  for (const auto& path : {wrong_crc, damaged}) {
    SCOPED_TRACE(path.filename().string());
    auto file = private_staging(support::test_env());
    ASSERT_TRUE(file) << file.error();
    auto staged = to_private_store(support::test_env(), path, "Sheet1", *file);
    ASSERT_FALSE(staged);
    EXPECT_FALSE(std::filesystem::exists(*file));
    // Only this message is pinned: damaged data may already fail while inflating, before any
    // checksum is compared.
    if (path == wrong_crc) {
      EXPECT_NE(staged.error().find("CRC"), std::string::npos) << staged.error();
    }
  }
}

// A reader that stops once it has its sheet still has the whole entry checked: the sheet it read may be the
// damaged part.
TEST(ArchiveReading, AReadStoppedEarlyStillChecksTheCrc) {
  // Both sheets live in content.xml, and the one asked for is a single cell ahead of 2,000 rows,
  // so a reader can have it long before the entry ends.
  test::Grid first{{test::Value::num(46)}};
  test::Grid second;
  for (int r = 0; r < 2000; ++r) second.push_back({test::Value::num(r)});
  auto path = test::source("wrong-crc.ods");
  test::write_ods(path, {{"First", first}, {"Second", second}});
  test::declare_crc(path, "content.xml", 0x12345678);
  auto file = private_staging(support::test_env());
  ASSERT_TRUE(file) << file.error();
  auto staged = to_private_store(support::test_env(), path, "First", *file);
  ASSERT_FALSE(staged);
  EXPECT_NE(staged.error().find("CRC"), std::string::npos) << staged.error();
  EXPECT_FALSE(std::filesystem::exists(*file));
  auto names = sheets(path);
  ASSERT_FALSE(names);
  EXPECT_NE(names.error().find("CRC"), std::string::npos) << names.error();
}

TEST(ArchiveReading, NoPartMayDeclareADocumentType) {
  // The classic entity expansion: refused before any entity is declared.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row><c "
      "t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";
  test::Book book;
  book.sheets = {{"Sheet1", ""}};
  auto parts = book.parts();
  for (auto& [name, xml] : parts)
    if (name == "xl/worksheets/sheet1.xml") xml = bomb;
  auto path = test::source("doctype.xlsx");
  test::write_zip(path, parts);
  auto checked = checked_workbook(path, "Sheet1");
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("document type"), std::string::npos) << checked.error();

  // A document type must stand before the root element. If the root were not found, insert would
  // throw instead of leaving the part unchanged.
  for (auto& [name, xml] : parts)
    if (name == "xl/workbook.xml") xml.insert(xml.find("<workbook"), "<!DOCTYPE workbook>");
  test::write_zip(path, parts);
  auto listed = sheets(path);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "That workbook could not be opened (a part of the workbook declares a document type).");
}

}  // namespace
}  // namespace zarnu::xlsx
