/*
 * Builds workbooks on disk, reads each with SheetSplit{0, 0} as the reference, reads it again with
 * other piece sizes and thread counts, and compares the results. read() flattens one pass into
 * strings, mixed_rows() and book() make the input, and expect_alike() repeats the comparison over
 * a grid of splits. Where a test needs XML that Book would not produce, it swaps the content of a
 * part before the archive is written. A few checks against literal values pin the reference
 * itself, since two reads that were wrong in the same way would still compare equal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "xlsx/workbook.hpp"

// A sheet part cut at row ends and parsed on several threads gives what one pass gives: the same
// cells in the same order, and the same first error after the same cells.
namespace zarnu::xlsx {
namespace {

// Both fields can be filled at once: cells delivered before a failure stay beside the error, so a
// comparison also covers how far the read got.
struct Read {
  std::vector<std::string> cells;  // "row,column:kind:text"
  std::string error;
};

Read read(const std::filesystem::path& path, SheetSplit split) {
  Read out;
  auto workbook = open_xlsx(path, split);
  if (!workbook) {
    out.error = workbook.error();
    return out;
  }
  // The callback appends to a plain vector without a lock, so it relies on calls that never
  // overlap, even when several threads parse.
  auto done = (*workbook)->cells("Sheet1", [&](std::uint64_t row, std::uint64_t column, Cell&& value) {
    // The index of the variant's alternative is part of the string, so two values of different
    // kinds that print the same text still differ.
    out.cells.push_back(std::to_string(row) + "," + std::to_string(column) + ":" + std::to_string(value.index()) + ":" +
                        text(value));
    return std::expected<void, std::string>();
  });
  if (!done) out.error = done.error();
  return out;
}

// Three items, so valid indexes are 0 to 2. Item 1 joins its runs into "rich runs" and leaves out
// the <rPh> text; item 2 has outer spaces and entities that must survive.
const std::string SHARED =
    "<si><t>plain</t></si><si><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r><rPh><t>skip</t></rPh></si>"
    "<si><t xml:space=\"preserve\"> spaced &amp; &lt;row&gt; </t></si>";
// A cell with s="1" takes the second <xf>, as styles are counted from 0.
const std::string STYLES = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";

// Rows of every kind of cell, some without references, some numbered with gaps, on lines of
// their own so that syntax errors carry a line number that matters.
std::string mixed_rows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    // Numbers run 1 to 50 for i up to 49, then jump to 100 and go up in twos. An unnumbered row
    // still fits in: i = 52 follows row 102 and becomes 103, below the 106 of i = 53.
    const std::string n = std::to_string(i < 50 ? i + 1 : i * 2);
    if (i % 7 == 3) {
      rows += "<row>";  // numbered from the row before
    } else {
      rows += "<row r=\"" + n + "\">";
    }
    rows += "<c t=\"s\"><v>" + std::to_string(i % 3) + "</v></c>";
    rows += "<c t=\"inlineStr\"><is><r><t>in" + std::to_string(i) + "</t></r><r><t>&amp;x</t></r></is></c>";
    rows += "<c s=\"1\"><v>" + std::to_string(40000 + i) + ".25</v></c>";
    // Every fifth row gets a seventh cell, which skips columns D and E. In an unnumbered row, such
    // as i = 10, the reference is the bare letter F, because n need not be the number that row
    // ends up with.
    if (i % 5 == 0) rows += "<c r=\"F" + (i % 7 == 3 ? std::string() : n) + "\" t=\"b\"><v>1</v></c>";
    rows += "<c t=\"e\"><v>#N/A</v></c><c><v>-" + std::to_string(i) + "</v></c><c t=\"str\"><v>f" + std::to_string(i) +
            "</v></c>";
    rows += "</row>\n";
  }
  return rows;
}

// Tests reuse one name for several inputs, so a file has to be read before the next call with the
// same name.
std::filesystem::path book(const std::string& name, const std::string& rows) {
  auto path = test::source(name);
  test::write_book(path, test::Book{{{"Sheet1", rows}}, SHARED, STYLES});
  return path;
}

// Piece sizes from a few bytes (a cut at every row end) to more than the whole part.
const std::vector<std::size_t> PIECES = {1, 50, 333, 4096, 1 << 22};

// error_expected guards the reference, so a case meant to fail cannot pass by succeeding in every
// read. The ASSERT below leaves only this helper at the first differing cell list; the calling
// test goes on.
void expect_alike(const std::filesystem::path& path, bool error_expected) {
  const Read one = read(path, SheetSplit{0, 0});
  EXPECT_EQ(!one.error.empty(), error_expected) << one.error;
  for (std::size_t piece : PIECES) {
    for (unsigned threads : {1u, 3u}) {
      const Read split = read(path, SheetSplit{piece, threads});
      EXPECT_EQ(split.error, one.error) << "piece " << piece << ", threads " << threads;
      ASSERT_EQ(split.cells, one.cells) << "piece " << piece << ", threads " << threads;
    }
  }
}

TEST(SplitSheet, EveryKindOfCellReadsAsInOnePass) {
  const Read one = read(book("mixed.xlsx", mixed_rows(120)), SheetSplit{0, 0});
  ASSERT_TRUE(one.error.empty()) << one.error;
  // Six cells in each of 120 rows, plus the boolean in the 24 rows where i is a multiple of 5.
  ASSERT_EQ(one.cells.size(), 120u * 6 + 24);
  EXPECT_EQ(one.cells[1], "0,1:4:in0&x");
  // Row 0 has seven cells because 0 is a multiple of 5, so index 7 is the first cell of the second
  // row, which refers to shared string 1. Rows and columns are reported from 0.
  EXPECT_EQ(one.cells[7], "1,0:4:rich runs");
  expect_alike(book("mixed.xlsx", mixed_rows(120)), false);
}

TEST(SplitSheet, APartLongerThanOneInflatedPieceReadsAsInOnePass) {
  // Past the archive's 1 MiB reads, so row ends and cells are split across what arrives.
  const auto path = book("long.xlsx", mixed_rows(6000));
  const Read one = read(path, SheetSplit{0, 0});
  ASSERT_TRUE(one.error.empty()) << one.error;
  // The rows come to roughly 1.3 MB, so these sizes give many pieces, a cut near the end, and one
  // piece larger than the part.
  for (std::size_t piece : {std::size_t{7000}, std::size_t{1 << 20}, std::size_t{4 << 20}})
    EXPECT_EQ(read(path, SheetSplit{piece, 3}).cells, one.cells) << piece;
}

TEST(SplitSheet, CommentsCdataAndInstructionsHandTheRestToOnePass) {
  const std::string rows = mixed_rows(30) + "<!-- </row> -->" +
                           "<row r=\"100\"><c t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>\n" +
                           "<?note </row>?>" + mixed_rows(30).substr(0, 0) + "<row r=\"101\"><c><v>7</v></c></row>";
  const auto path = book("comments.xlsx", rows);
  const Read one = read(path, SheetSplit{0, 0});
  ASSERT_TRUE(one.error.empty()) << one.error;
  // Row 101 adds the last cell, so the CDATA cell of row 100 is the one before it. Its </row> is
  // text and must not end the row.
  EXPECT_EQ(one.cells[one.cells.size() - 2], "99,0:4:a</row>b");
  expect_alike(path, false);
}

TEST(SplitSheet, PrefixedNamesAreCutAtTheirOwnRowEnds) {
  auto parts = test::Book{{{"Sheet1", ""}}, SHARED, STYLES}.parts();
  std::string sheet =
      "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:sheetData>";
  for (int i = 1; i <= 40; ++i)
    sheet += "<x:row r=\"" + std::to_string(i) + "\"><x:c t=\"s\"><x:v>" + std::to_string(i % 3) +
             "</x:v></x:c><x:c><x:v>" + std::to_string(i) + "</x:v></x:c></x:row>";
  sheet += "</x:sheetData></x:worksheet>";
  // Book takes only what goes inside <sheetData>, so the whole sheet part is replaced to get the
  // prefix onto the enclosing elements too.
  for (auto& [name, content] : parts)
    if (name == "xl/worksheets/sheet1.xml") content = sheet;
  const auto path = test::source("prefixed.xlsx");
  test::write_zip(path, parts);
  // Two cells in each of 40 rows. The count also shows that the replacement took effect, since the
  // sheet given to Book was empty.
  ASSERT_EQ(read(path, SheetSplit{0, 0}).cells.size(), 80u);
  expect_alike(path, false);
}

TEST(SplitSheet, AnErrorInALaterPieceComesAfterTheSameCells) {
  // The last of these rows is number 198 (i = 99), so rows 299, 300 and 400 below are in order and
  // row 5 is not.
  const std::string rows = mixed_rows(100);
  const std::string late = "<row r=\"400\"><c><v>1</v></c>";
  struct Case {
    const char* name;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"missing shared text", rows + "<row r=\"300\"><c><v>1</v></c><c t=\"s\"><v>9</v></c></row>"},
      {"missing shared text written with zeros",
       rows + "<row r=\"299\"><c t=\"s\"><v>02</v></c></row><row r=\"300\"><c t=\"s\"><v>0009</v></c></row>"},
      {"out of order", rows + "<row r=\"300\"><c><v>1</v></c></row>\n<row r=\"299\"><c><v>2</v></c></row>"},
      {"out of order before a bad value", rows + "<row r=\"5\"><c t=\"s\"><v>9</v></c></row>"},
      {"bad row number", rows + "<row r=\"x\"><c><v>1</v></c></row>"},
      {"bad cell reference", rows + "<row r=\"300\"><c r=\"1A\"><v>1</v></c></row>"},
      {"mismatched tag", rows + late + "<c><v>2</c></row>"},
      {"unclosed part", rows + late},
      {"bad boolean after a comment", rows + "<!-- x -->" + late + "<c t=\"b\"><v>2</v></c></row>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_alike(book("late.xlsx", c.rows), true);
  }
  // The index is reported as written, zeros included, while "02" in the row before is accepted as
  // index 2.
  EXPECT_EQ(read(book("late.xlsx", cases[1].rows), SheetSplit{1, 3}).error, "a shared text is missing (0009)");
  // Row 5 also refers to the missing string 9, but its position is wrong first, so the order error
  // has to win.
  EXPECT_EQ(read(book("late.xlsx", cases[3].rows), SheetSplit{1, 3}).error, "the cells of the sheet are out of order");
  EXPECT_NE(read(book("late.xlsx", cases[6].rows), SheetSplit{1, 3}).error.find("line 101"), std::string::npos);
}

// The shared strings are read beside the sheet when it is split: their failure still comes first,
// whatever the sheet holds, and a second read of the sheet gives the same cells.
TEST(SplitSheet, SharedStringsReadBesideTheSheetFailFirstAsInOnePass) {
  // The second item is never closed, so the strings fail in every case below, even where the sheet
  // has no cell that refers to them.
  const std::string broken = "<si><t>plain</t></si><si><t>open</t>";
  struct Case {
    const char* name;
    std::string rows;
    std::string styles;
  };
  const std::vector<Case> cases = {
      {"sound sheet", mixed_rows(200), STYLES},
      {"sheet failing later", mixed_rows(200) + "<row r=\"x\"/>", STYLES},
      {"sheet without cells", "", STYLES},
      {"broken styles too", mixed_rows(20), "<cellXfs><xf numFmtId=\"14\"></cellXfs>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = test::source("broken-strings.xlsx");
    test::write_book(path, test::Book{{{"Sheet1", c.rows}}, broken, c.styles});
    expect_alike(path, true);
    EXPECT_NE(read(path, SheetSplit{333, 3}).error.find("line"), std::string::npos);
  }

  const auto path = book("twice.xlsx", mixed_rows(300));
  auto workbook = open_xlsx(path, SheetSplit{500, 3});
  ASSERT_TRUE(workbook);
  std::vector<std::string> first, second;
  // Both rounds use the same open workbook, so the first read must leave the shared strings usable
  // for the second.
  for (auto* out : {&first, &second}) {
    auto done = (*workbook)->cells("Sheet1", [&](std::uint64_t row, std::uint64_t column, Cell&& value) {
      out->push_back(std::to_string(row) + "," + std::to_string(column) + ":" + text(value));
      return std::expected<void, std::string>();
    });
    ASSERT_TRUE(done) << done.error();
  }
  EXPECT_EQ(second, first);
  EXPECT_EQ(first[7], "1,0:rich runs");
}

// The shared strings are cut at item ends and parsed on several threads as well: whatever lies
// between items or across a cut, the texts and the first error are those of one pass.
TEST(SplitSheet, SharedStringsCutAtItemEndsGiveWhatOnePassGives) {
  const std::string start =
      "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  std::string items;
  for (int i = 0; i < 40; ++i)
    items += i % 4 == 1 ? "<si><r><t>r" + std::to_string(i) +
                              "</t></r><r><t xml:space=\"preserve\"> &amp;b</t></r>"
                              "<rPh><t>skip</t></rPh></si>\n"
                        : "<si><t>s" + std::to_string(i) + "</t></si>";
  // Adding 5, the length of "</si>", moves past the end tag, so the insertion falls between two
  // items and not inside one.
  const std::size_t middle = items.find("</si>", items.size() / 2) + 5;
  struct Case {
    const char* name;
    std::string part;
    int count;  // cells that refer to strings 0 .. count - 1
    bool fails;
  };
  // The counts follow from the 40 generated items: CDATA adds one between two copies (40 + 1 + 40
  // = 81), and a nested item counts as well as its parent (40 + 2 + 40 = 82). In the broken,
  // unclosed, trailing text and document type cases the sheet refers only to the first 40 strings,
  // yet the read must fail because the part as a whole is faulty. substr(21) drops the XML
  // declaration so that the document type can stand between it and the root.
  const std::vector<Case> cases = {
      {"plain", start + items + "</sst>", 40, false},
      {"one past the end", start + items + "</sst>", 41, true},
      {"comment and instruction between items",
       start + items.substr(0, middle) + "<!-- </si> --><?pi </si>?>" + items.substr(middle) + "</sst>", 40, false},
      {"CDATA holding an item end", start + items + "<si><t><![CDATA[a</si><si>b]]></t></si>" + items + "</sst>", 81,
       false},
      {"prefixed names",
       "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:si><x:t>p</x:t></x:si>"
       "<x:si><x:r><x:t>q</x:t></x:r></x:si><x:si><x:t>r</x:t></x:si></x:sst>",
       3, false},
      {"item nested in an item", start + items + "<si><si><t>in</t></si><t>out</t></si>" + items + "</sst>", 82, false},
      {"broken item in the middle", start + items + "<si><t>open</si>" + items + "</sst>", 40, true},
      {"unclosed part", start + items, 40, true},
      {"text after the end", start + items + "</sst>junk", 40, true},
      {"document type", "<?xml version=\"1.0\"?><!DOCTYPE sst []>" + start.substr(21) + items + "</sst>", 40, true},
      {"no items", "<sst/>", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows;
    for (int i = 0; i < c.count; ++i)
      rows += "<row r=\"" + std::to_string(i + 1) + "\"><c t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
    // The one-item text is a placeholder: shared strings are added only when given, and the loop
    // below needs that part to exist to replace it.
    test::Parts parts = test::Book{{{"Sheet1", rows}}, "<si><t>x</t></si>", STYLES}.parts();
    for (auto& [name, text] : parts)
      if (name == "xl/sharedStrings.xml") text = c.part;
    const auto path = test::source("strings.xlsx");
    test::write_zip(path, parts);
    const Read one = read(path, SheetSplit{0, 0});
    EXPECT_EQ(!one.error.empty(), c.fails) << one.error;
    for (std::size_t piece : {1ul, 30ul, 333ul, 4096ul}) {
      for (unsigned threads : {1u, 3u}) {
        const Read split = read(path, SheetSplit{piece, threads});
        EXPECT_EQ(split.error, one.error) << "piece " << piece << ", threads " << threads;
        ASSERT_EQ(split.cells, one.cells) << "piece " << piece << ", threads " << threads;
      }
    }
  }
}

TEST(SplitSheet, ASinkErrorStopsTheReadAtThatCell) {
  const auto path = book("stop.xlsx", mixed_rows(3000));
  // With 3000 rows, many pieces are still unread at cell 1000, and some may already be parsed.
  for (SheetSplit split : {SheetSplit{0, 0}, SheetSplit{100, 3}}) {
    auto workbook = open_xlsx(path, split);
    ASSERT_TRUE(workbook);
    std::size_t seen = 0;
    auto done =
        (*workbook)->cells("Sheet1", [&](std::uint64_t, std::uint64_t, Cell&&) -> std::expected<void, std::string> {
          if (++seen == 1000) return std::unexpected(std::string("enough"));
          return {};
        });
    EXPECT_EQ(done.error(), "enough");
    // An exact count shows that no cell reaches the sink after the one it refused.
    EXPECT_EQ(seen, 1000u);
  }
}

}  // namespace
}  // namespace zarnu::xlsx
