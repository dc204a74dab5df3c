/*
 * Builds a minimal .xlsx file for a test. The XML of the worksheets, the workbook and the
 * relationships is first collected as strings in a list of archive entries, then libzip packs that
 * list into a zip at the given path. Failures are reported through fatal gtest assertions, which
 * leave this function but not the calling test.
 */
#pragma once

// A small workbook written by the tests themselves.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zarnu::commands::test {

// A workbook of named sheets, each a header row and `rows` rows of numbers.
inline void write_workbook(const std::filesystem::path& path, const std::vector<std::string>& sheets,
                           std::size_t rows = 2) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::vector<std::pair<std::string, std::string>> parts;
  std::string book = "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets>";
  std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The one-based number ties three places together: the first sheet has sheetId 1, rId1 and
    // worksheets/sheet1.xml, a target relative to xl/.
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + sheets[i] + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels +=
        "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    std::string data = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>region</t></is></c></row>";
    // Data starts below the header, so 2 rows put 1 in A2 and 2 in A3.
    for (std::size_t r = 1; r <= rows; ++r) {
      const std::string at = std::to_string(r + 1);
      data += "<row r=\"" + at + "\"><c r=\"A" + at + "\"><v>" + std::to_string(r) + "</v></c></row>";
    }
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main +
                                                               "\"><sheetData>" + data + "</sheetData></worksheet>");
  }
  parts.emplace_back("xl/workbook.xml", book + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  parts.emplace_back("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg +
                                        "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The last argument 0 leaves the bytes owned by `parts`; libzip reads them in zip_close, so
    // `parts` must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(zip);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace zarnu::commands::test
