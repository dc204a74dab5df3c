/*
 * Writes the workbooks the tests need and reads staged results back. Book::parts() turns the
 * fields of a Book into named XML parts and write_zip() packs them with libzip, while
 * write_empty_entries() puts its records together byte by byte. declare_size() and declare_crc()
 * alter an archive already on disk, so they come after the writing. The two Parquet readers each
 * open their own in-memory database, so no state carries over between calls.
 */
#include "support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "engine/database.hpp"
#include "engine/reader_path.hpp"

namespace zarnu::xlsx::test {
namespace {

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// The target is relative to the folder of the part that owns the relation: from the workbook,
// worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" + target + "\"/>";
}

}  // namespace

// Removes what an earlier use may have left, so the path is free when the test writes to it; a
// missing file is no error here.
std::filesystem::path source(const std::string& name) {
  std::filesystem::path path = scratch() / "sources" / name;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  return path;
}

void write_zip(const std::filesystem::path& path, const Parts& parts) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The buffer is not copied, and libzip reads it only in zip_close(), so the parts have to stay
    // alive and unchanged until then. The final 0 keeps libzip from freeing memory it does not
    // own.
    zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(zip);
  }
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

void write_empty_entries(const std::filesystem::path& path, std::size_t count) {
  std::string out, directory;
  // Appends the low byte first, as ZIP stores numbers: 0x04034b50 in four bytes becomes 50 4b 03
  // 04.
  auto put = [](std::string& to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = std::to_string(i);
    const std::size_t offset = out.size();
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    for (int k = 0; k < 5; ++k) put(out, 0, 2);  // flags, method, time, date; then crc below
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, name.size(), 2);
    put(out, 0, 2);
    out += name;
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    for (int k = 0; k < 4; ++k) put(directory, 0, 2);  // flags, method, time, date
    put(directory, 0, 4);
    put(directory, 0, 4);
    put(directory, 0, 4);
    put(directory, name.size(), 2);
    for (int k = 0; k < 4; ++k) put(directory, 0, 2);  // extra, comment, disk, internal attributes
    put(directory, 0, 4);
    put(directory, offset, 4);
    directory += name;
  }
  const std::size_t start = out.size();
  out += directory;
  // ZIP64 end records, as the entry count passes what the classic record holds.
  const std::size_t end64 = out.size();
  put(out, 0x06064b50, 4);
  // Size of this record without its signature and this field: 2 + 2 + 4 + 4 bytes and four fields
  // of 8 make 44.
  put(out, 44, 8);
  put(out, 45, 2);
  put(out, 45, 2);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, count, 8);
  put(out, count, 8);
  put(out, directory.size(), 8);
  put(out, start, 8);
  put(out, 0x07064b50, 4);
  put(out, 0, 4);
  put(out, end64, 8);
  put(out, 1, 4);
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  // The full 0xffff counts send a reader to the ZIP64 record for the real number. Directory size
  // and offset keep their real values below, so both have to fit in 32 bits.
  put(out, 0xffff, 2);
  put(out, 0xffff, 2);
  put(out, directory.size(), 4);
  put(out, start, 4);
  put(out, 0, 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

// Each sheet's position plus one serves as its sheetId, relation id and file number, which ties
// the three places together; the first sheet is xl/worksheets/sheet1.xml. Names and XML go in as
// given, so callers have to escape them. Shared strings and styles get both a part and a relation,
// or neither when empty.
Parts Book::parts() const {
  std::string workbook = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + MAIN_NS + "\" xmlns:r=\"" + REL_NS +
                         "\">" + (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
  std::string rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + PKG_REL_NS + "\">";
  Parts out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += rel("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
    out.emplace_back("xl/worksheets/sheet" + n + ".xml", std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") +
                                                             MAIN_NS + "\"><sheetData>" + sheets[i].second +
                                                             "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  if (!shared_strings.empty()) {
    rels += rel("rIdS", "sharedStrings", "sharedStrings.xml");
    out.emplace_back("xl/sharedStrings.xml",
                     std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + MAIN_NS + "\">" + shared_strings + "</sst>");
  }
  if (!styles.empty()) {
    rels += rel("rIdT", "styles", "styles.xml");
    out.emplace_back("xl/styles.xml", std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + MAIN_NS + "\">" +
                                          styles + "</styleSheet>");
  }
  rels += "</Relationships>";
  out.emplace_back("xl/workbook.xml", workbook);
  out.emplace_back("xl/_rels/workbook.xml.rels", rels);
  out.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + PKG_REL_NS + "\">" +
                                      rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>");
  return out;
}

void write_book(const std::filesystem::path& path, const Book& book) {
  write_zip(path, book.parts());
}

namespace {

// Sets a 32-bit field of the named entry in its local and central headers, at the offsets given.
void patch_headers(const std::filesystem::path& path, const std::string& entry, std::size_t local, std::size_t central,
                   std::uint32_t value) {
  std::string bytes;
  {
    // The block closes the input before the same path is opened again for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  auto get16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  int patched = 0;
  // Looks for signatures at every byte instead of walking the records. The bound keeps the 46
  // fixed bytes of a central header inside the buffer, which covers the 30 of a local one too.
  for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
    // The length check keeps an entry from matching a longer name that starts the same way.
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, entry.size(), entry) == 0 &&
        get16(at + 26) == entry.size()) {
      put32(at + local, value);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, entry.size(), entry) == 0 &&
               get16(at + 28) == entry.size()) {
      put32(at + central, value);
      ++patched;
    }
  }
  // One local and one central header must match. An unknown name gives 0 and stops here, before
  // the file is rewritten.
  ASSERT_EQ(patched, 2) << entry;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// The uncompressed size sits 22 bytes into a local header and 24 into a central one, which has one
// more version field of two bytes. The data itself stays as it was, so the two can disagree.
void declare_size(const std::filesystem::path& path, const std::string& entry, std::uint32_t size) {
  patch_headers(path, entry, 22, 24, size);
}

void declare_crc(const std::filesystem::path& path, const std::string& entry, std::uint32_t crc) {
  patch_headers(path, entry, 14, 16, crc);
}

// A NULL cell turns into the text NULL, so a cell holding that very word looks the same. An engine
// error is recorded as a test failure and gives an empty result.
std::vector<std::vector<std::string>> parquet_rows(const std::filesystem::path& file) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows = con->query("SELECT * FROM read_parquet('" + engine::path_text(file) + "')");
  EXPECT_TRUE(rows) << rows.error();
  std::vector<std::vector<std::string>> out;
  if (!rows) return out;
  for (const auto& row : rows->cells) {
    out.emplace_back();
    for (const auto& cell : row) out.back().push_back(cell ? *cell : "NULL");
  }
  return out;
}

std::vector<std::string> parquet_types(const std::filesystem::path& file) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows =
      con->query("SELECT column_type FROM (DESCRIBE SELECT * FROM read_parquet('" + engine::path_text(file) + "'))");
  EXPECT_TRUE(rows) << rows.error();
  std::vector<std::string> out;
  if (rows)
    for (const auto& row : rows->cells) out.push_back(row[0].value_or("NULL"));
  return out;
}

}  // namespace zarnu::xlsx::test
