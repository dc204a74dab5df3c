/*
 * Writes small spreadsheet files in four formats, XLSX, ODS, XLSB and XLS, from the same grid of
 * typed values. Each writer walks the sheets and turns a value into a cell of its format. The XLSX
 * cells go to write_book, the ODS and XLSB parts into a zip archive, and the XLS records into a
 * compound file built by hand. The binary formats share helpers that append little-endian numbers
 * and UTF-16 text. Cell styles are plain indexes, so each format's style list must keep the same
 * order.
 */
#include "formats.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "xlsx/serial_date.hpp"

namespace zarnu::xlsx::test {
namespace {

// Works character by character, so the ampersand of an entity it has just written is not escaped
// again. The double quote is covered because the result also goes into attribute values.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string column_letters(std::size_t column) {
  std::string out;
  // Letters count from 1 with no zero digit, hence the column + 1 and the c - 1. Column 25 gives
  // Z; column 26 starts with c = 27, writes A, goes on with c = 1 and writes A again, giving AA.
  for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

// A number as its shortest text that reads back the same.
std::string number(double v) {
  // 17 significant digits bring back any finite double exactly, so this is the fallback when no
  // shorter text does. For 0.1 the loop stops at one digit instead of writing 0.10000000000000001.
  char out[64];
  std::snprintf(out, sizeof out, "%.17g", v);
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, v);
    if (std::strtod(shorter, nullptr) == v) return shorter;
  }
  return out;
}

// The bound keeps the value well inside the range where a double holds whole numbers exactly, and
// it also rules out infinity.
bool whole(double v) {
  return v == std::trunc(v) && std::fabs(v) < 1e15;
}

// Appends the lowest bytes first and drops what does not fit: 300 in two bytes is 2C 01. From the
// ninth byte on it writes zeros, as shifting a 64-bit value by 64 or more is undefined;
// xlsb_styles uses this for a run of 12 zero bytes.
void put(std::string& to, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : 0);
}

void put_double(std::string& to, double v) {
  // Copies the bit pattern, since converting the double to an integer would cut its fraction.
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put(to, bits, 8);
}

// UTF-8 to UTF-16 code units (the tests' texts are well formed).
std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // the first test below.
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // Each following byte adds six bits: é is C3 A9, so 3 shifted by six and joined with 0x29
    // gives 0xE9.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Beyond 16 bits a character needs two units of ten bits each: U+1F600 leaves 0xF600, which
      // becomes D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The four-byte length counts UTF-16 units, not bytes or characters, so a character outside the
// basic plane counts as two.
std::string wide(const std::string& text) {
  std::string out;
  const std::u16string units = utf16(text);
  put(out, units.size(), 4);
  for (char16_t u : units) put(out, u, 2);
  return out;
}

// Used for both XLS and XLSB. The writers look texts up with at(), so an error value whose text is
// not listed here throws.
const std::map<std::string, int> ERROR_CODES = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07},      {"#VALUE!", 0x0F},
                                                {"#REF!", 0x17},  {"#NAME?", 0x1D},       {"#NUM!", 0x24},
                                                {"#N/A", 0x2A},   {"#GETTING_DATA", 0x2B}};

// The style of a cell: 0 plain, 1 a date, 2 a date-time, 3 a time of day.
int style_of(const Value& v) {
  // The result is an index into the style lists of write_xlsx, xlsb_styles and write_xls, which
  // all hold the formats 0, 14, 22, 21 in this order. A date of 45000 gets style 1 and 45000.5
  // gets style 2.
  if (v.kind == Value::Time) return 3;
  if (v.kind != Value::Date) return 0;
  return whole(v.number) ? 1 : 2;
}

// Returns void because the fatal assertions inside can only be used in such a function. An
// existing file at the path is replaced.
void write_parts(const std::filesystem::path& path, const Parts& parts, bool store_first) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last argument leaves the buffer with the caller and libzip does not copy it, so parts
    // must stay alive and unchanged until zip_close has read it.
    zip_source_t* data = zip_source_buffer(zip, parts[i].second.data(), parts[i].second.size(), 0);
    ASSERT_NE(data, nullptr);
    const zip_int64_t index = zip_file_add(zip, parts[i].first.c_str(), data, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(zip);
    // Storing the first part uncompressed serves ODS, whose mimetype entry must be readable at the
    // start of the archive.
    if (i == 0 && store_first) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written to disk only here, so errors with the data or the path can first show
  // up in this call.
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// The first names the XML namespace of a relationships part; the second is the prefix of the type
// of a single relationship.
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The arguments go into the XML as they are, so they must not hold characters that need escaping.
std::string relation(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" + target + "\"/>";
}

// --- XLSB ---------------------------------------------------------------------------------------

std::string cell_head(std::size_t column, int style) {
  // A cell states its column and style but not its row, which comes from the row record written
  // before it.
  std::string out;
  put(out, column, 4);
  put(out, static_cast<std::uint32_t>(style), 4);
  return out;
}

std::string xlsb_workbook(const std::vector<std::string>& names, bool date1904) {
  std::string props;
  put(props, date1904 ? 1 : 0, 4);
  put(props, 0, 4);
  props += wide("");
  std::string out = xlsb_record(0x0083, "") + xlsb_record(0x0099, props) + xlsb_record(0x008F, "");
  // Sheet i is tied to its part by the id rId(i + 1), which must match the relationship that
  // xlsb_package writes for the same position.
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string sheet;
    put(sheet, 0, 4);
    put(sheet, i + 1, 4);
    sheet += wide("rId" + std::to_string(i + 1)) + wide(names[i]);
    out += xlsb_record(0x009C, sheet);
  }
  return out + xlsb_record(0x0090, "") + xlsb_record(0x0084, "");
}

std::string xlsb_styles() {
  std::string formats;
  // The count must equal the number of formats the loop writes.
  put(formats, 4, 4);
  std::string out = xlsb_record(0x0116, "") + xlsb_record(0x0269, formats);
  for (int id : {0, 14, 22, 21}) {
    std::string xf;
    put(xf, 0xFFFF, 2);
    put(xf, static_cast<std::uint32_t>(id), 2);
    put(xf, 0, 12);
    out += xlsb_record(0x002F, xf);
  }
  return out + xlsb_record(0x026A, "") + xlsb_record(0x0117, "");
}

// Sheets come as pairs of name and ready cell records, which are wrapped here in the records that
// open and close a sheet. The loop over them comes first because it collects the names and
// relationships that the workbook parts need.
Parts xlsb_package(const std::vector<std::pair<std::string, std::string>>& sheets,
                   const std::vector<std::string>& strings, bool date1904) {
  std::vector<std::string> names;
  std::string rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + PKG_REL_NS + "\">";
  Parts out;
  out.emplace_back("_rels/.rels", std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + PKG_REL_NS + "\">" +
                                      relation("rId1", "officeDocument", "xl/workbook.bin") + "</Relationships>");
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    names.push_back(sheets[i].first);
    rels += relation("rId" + n, "worksheet", "worksheets/sheet" + n + ".bin");
    out.emplace_back("xl/worksheets/sheet" + n + ".bin", xlsb_record(0x0081, "") + xlsb_record(0x0091, "") +
                                                             sheets[i].second + xlsb_record(0x0092, "") +
                                                             xlsb_record(0x0082, ""));
  }
  std::string sst;
  put(sst, strings.size(), 4);
  put(sst, strings.size(), 4);
  std::string shared = xlsb_record(0x009F, sst);
  // The zero byte in front says that the text has no formatting runs or phonetic data. Cells refer
  // to a text by its position, so the order of the list must not change.
  for (const auto& s : strings) shared += xlsb_record(0x0013, std::string(1, '\0') + wide(s));
  shared += xlsb_record(0x00A0, "");
  // Ids ending in a letter cannot clash with the numbered ids of the sheets.
  rels += relation("rIdS", "sharedStrings", "sharedStrings.bin") + relation("rIdT", "styles", "styles.bin");
  rels += "</Relationships>";
  out.emplace_back("xl/workbook.bin", xlsb_workbook(names, date1904));
  out.emplace_back("xl/_rels/workbook.bin.rels", rels);
  out.emplace_back("xl/sharedStrings.bin", shared);
  out.emplace_back("xl/styles.bin", xlsb_styles());
  return out;
}

// --- XLS ----------------------------------------------------------------------------------------

std::string biff(std::uint16_t type, const std::string& body) {
  std::string out;
  put(out, type, 2);
  put(out, body.size(), 2);
  return out + body;
}

// An XLUnicodeString of 8-bit characters (the tests' sheet names and texts here are ASCII or
// written as UTF-16 when they are not).
std::string biff_string(const std::string& text, int length_bytes) {
  std::string out;
  const std::u16string units = utf16(text);
  bool ascii = true;
  for (char16_t u : units) ascii = ascii && u < 0x80;
  // The length is in units whatever their width. Sheet names pass one length byte and so can have
  // at most 255 units; shared texts pass two.
  put(out, units.size(), length_bytes);
  // This flag tells the reader whether the units that follow take one byte or two.
  out.push_back(ascii ? 0 : 1);
  for (char16_t u : units) put(out, u, ascii ? 1 : 2);
  return out;
}

// The kind tells the two substreams apart: write_xls passes 0x0005 for the workbook globals,
// biff_sheet passes 0x0010 for a sheet.
std::string biff_bof(std::uint16_t kind) {
  std::string body;
  put(body, 0x0600, 2);
  put(body, kind, 2);
  put(body, 0x0DBB, 2);
  put(body, 0x07CC, 2);
  put(body, 0, 4);
  put(body, 0x06, 4);
  return biff(0x0809, body);
}

// The map must already hold every text of the grid with its place in the shared list, since at()
// throws for one that is missing.
std::string biff_sheet(const Grid& rows, const std::map<std::string, std::size_t>& strings) {
  std::size_t width = 0;
  // Rows may differ in length; the dimensions record needs the longest. Its upper bounds are one
  // past the last row and column, so the plain sizes fit.
  for (const auto& row : rows) width = std::max(width, row.size());
  std::string dims;
  put(dims, 0, 4);
  put(dims, rows.size(), 4);
  put(dims, 0, 2);
  put(dims, width, 2);
  put(dims, 0, 2);
  std::string out = biff_bof(0x0010) + biff(0x0200, dims);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const Value& v = rows[r][c];
      std::string body;
      // Row, column and style open the body of whichever cell record follows. For an empty value
      // the body is dropped unused, which leaves a gap in the sheet.
      put(body, r, 2);
      put(body, c, 2);
      put(body, static_cast<std::uint32_t>(style_of(v)), 2);
      switch (v.kind) {
        case Value::None:
          continue;
        case Value::Number:
        case Value::Date:
        case Value::Time:
          put_double(body, v.number);
          out += biff(0x0203, body);
          break;
        case Value::Boolean:
          // Booleans and errors share one record type, and the second byte tells them apart: 0 for
          // a boolean, 1 for an error.
          put(body, v.number != 0 ? 1 : 0, 1);
          put(body, 0, 1);
          out += biff(0x0205, body);
          break;
        case Value::Error:
          put(body, ERROR_CODES.at(v.text), 1);
          put(body, 1, 1);
          out += biff(0x0205, body);
          break;
        case Value::String:
          put(body, strings.at(v.text), 4);
          out += biff(0x00FD, body);
          break;
      }
    }
  }
  return out + biff(0x000A, "");
}

}  // namespace

std::string xlsb_record(std::uint32_t type, const std::string& body) {
  std::string out;
  // A type from 0x80 up takes two bytes, the low seven bits first with the top bit set: 0x0116
  // becomes 96 02.
  if (type < 0x80) {
    out.push_back(static_cast<char>(type));
  } else {
    out.push_back(static_cast<char>((type & 0x7F) | 0x80));
    out.push_back(static_cast<char>(type >> 7));
  }
  std::size_t size = body.size();
  // The size goes out seven bits at a time, with the top bit set while more follow: 300 becomes AC
  // 02. The loop runs at least once, so an empty body still gets its zero size byte.
  do {
    unsigned char byte = size & 0x7F;
    size >>= 7;
    if (size) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (size);
  return out + body;
}

void write_xlsx(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904) {
  Book book;
  book.date1904 = date1904;
  book.styles =
      "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"21\"/>"
      "</cellXfs>";
  for (const auto& sheet : sheets) {
    std::string data;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      data += "<row r=\"" + std::to_string(r + 1) + "\">";
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const Value& v = sheet.rows[r][c];
        // Cells carry their own address, so an empty value can be left out without moving its
        // neighbours.
        const std::string ref = " r=\"" + column_letters(c) + std::to_string(r + 1) + "\"";
        switch (v.kind) {
          case Value::None:
            break;
          case Value::Number:
            data += "<c" + ref + "><v>" + number(v.number) + "</v></c>";
            break;
          case Value::Date:
          case Value::Time:
            data += "<c" + ref + " s=\"" + std::to_string(style_of(v)) + "\"><v>" + number(v.number) + "</v></c>";
            break;
          case Value::Boolean:
            data += "<c" + ref + " t=\"b\"><v>" + (v.number != 0 ? "1" : "0") + "</v></c>";
            break;
          case Value::String:
            // The text stands in the cell itself, so no shared list is needed, and the space
            // attribute keeps leading and trailing blanks.
            data += "<c" + ref + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escaped(v.text) + "</t></is></c>";
            break;
          case Value::Error:
            data += "<c" + ref + " t=\"e\"><v>" + escaped(v.text) + "</v></c>";
            break;
        }
      }
      data += "</row>";
    }
    book.sheets.emplace_back(sheet.name, data);
  }
  write_book(path, book);
}

// The given XML is placed in the document unchanged, so the caller has to escape it and use only
// the namespace prefixes declared here.
Parts ods_parts(const std::string& spreadsheet) {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\"><office:body><office:spreadsheet>" +
      spreadsheet + "</office:spreadsheet></office:body></office:document-content>";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  // The mimetype must stay first, as write_parts leaves just the first part uncompressed.
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"content.xml", content},
          {"META-INF/manifest.xml", manifest}};
}

void write_ods(const std::filesystem::path& path, const std::vector<Sheet>& sheets) {
  std::string body;
  for (const auto& sheet : sheets) {
    body += "<table:table table:name=\"" + escaped(sheet.name) + "\">";
    for (const auto& row : sheet.rows) {
      body += "<table:table-row>";
      for (const Value& v : row) {
        switch (v.kind) {
          case Value::None:
            // A cell has no address here and its place follows from the order, so an empty value
            // still needs an element or the rest of the row would move left.
            body += "<table:table-cell/>";
            break;
          case Value::Number:
            body += "<table:table-cell office:value-type=\"float\" office:value=\"" + number(v.number) + "\"><text:p>" +
                    number(v.number) + "</text:p></table:table-cell>";
            break;
          case Value::Date: {
            // The number must be one that serial_date can turn into a date, since the result is
            // used without a test. ODS holds the date as text, so there is no 1904 variant to
            // choose.
            auto at = serial_date(v.number, false);
            char iso[32];
            // Midnight is written as a date alone, any other time with a T part.
            if (at->midnight())
              std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", at->year, at->month, at->day);
            else
              std::snprintf(iso, sizeof iso, "%04d-%02u-%02uT%02u:%02u:%02u", at->year, at->month, at->day, at->hour,
                            at->minute, at->second);
            // The visible text is just x, so a reader that took it instead of the date-value
            // attribute would give a wrong cell.
            body += std::string("<table:table-cell office:value-type=\"date\" office:date-value=\"") + iso +
                    "\"><text:p>x</text:p></table:table-cell>";
            break;
          }
          case Value::Time: {
            // Rounding makes up for day fractions that a double cannot hold exactly. 0.75 gives
            // 64800 seconds and PT18H00M00S; hours do not wrap at a day, so 1.5 gives PT36H00M00S.
            const long seconds = std::lround(v.number * 86400);
            char duration[32];
            std::snprintf(duration, sizeof duration, "PT%02ldH%02ldM%02ldS", seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
            body +=
                std::string("<table:table-cell office:value-type=\"time\" office:time-value=\"") + duration + "\"/>";
            break;
          }
          case Value::Boolean:
            body += std::string("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"") +
                    (v.number != 0 ? "true" : "false") + "\"><text:p>x</text:p></table:table-cell>";
            break;
          case Value::String:
            body += "<table:table-cell office:value-type=\"string\"><text:p>" + escaped(v.text) +
                    "</text:p></table:table-cell>";
            break;
          case Value::Error:
            // The value type says string with an empty value; the error shows only in the calcext
            // type and the paragraph text.
            body +=
                "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
                "calcext:value-type=\"error\"><text:p>" +
                escaped(v.text) + "</text:p></table:table-cell>";
            break;
        }
      }
      body += "</table:table-row>";
    }
    body += "</table:table>";
  }
  write_parts(path, ods_parts(body), true);
}

void write_xlsb(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904) {
  // The texts are shared by all sheets, so the package can be put together only after the last
  // sheet has been walked.
  std::vector<std::string> strings;
  std::map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& sheet : sheets) {
    std::string records;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      std::string header;
      // The row index stands here once for the cells that follow; an empty row still gets its
      // header.
      put(header, r, 4);
      put(header, 0, 4);
      put(header, 300, 2);
      put(header, 0, 3);
      records += xlsb_record(0x0000, header);
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const Value& v = sheet.rows[r][c];
        std::string body = cell_head(c, style_of(v));
        switch (v.kind) {
          case Value::None:
            continue;
          case Value::Number:
          case Value::Date:
          case Value::Time:
            // Small whole numbers take the short four-byte form, which has 30 bits for a signed
            // integer, hence the limit of 2^29.
            if (whole(v.number) && std::fabs(v.number) < (1 << 29)) {
              // The value moves up two bits and bit 1 marks it as an integer: 5 becomes 22. Going
              // through a signed type first keeps negative numbers right, so -1 becomes
              // 0xFFFFFFFE.
              put(body, (static_cast<std::uint32_t>(static_cast<std::int32_t>(v.number)) << 2) | 2, 4);
              records += xlsb_record(0x0002, body);
            } else {
              put_double(body, v.number);
              records += xlsb_record(0x0005, body);
            }
            break;
          case Value::Boolean:
            put(body, v.number != 0 ? 1 : 0, 1);
            records += xlsb_record(0x0004, body);
            break;
          case Value::Error:
            put(body, ERROR_CODES.at(v.text), 1);
            records += xlsb_record(0x0003, body);
            break;
          case Value::String: {
            // For a text seen before, emplace changes nothing and hands back its first index. For
            // a new one the index is the list's size before the push, which is exactly where the
            // text lands.
            auto [at, fresh] = index.emplace(v.text, strings.size());
            if (fresh) strings.push_back(v.text);
            put(body, at->second, 4);
            records += xlsb_record(0x0007, body);
            break;
          }
        }
      }
    }
    parts.emplace_back(sheet.name, records);
  }
  write_parts(path, xlsb_package(parts, strings, date1904), false);
}

// Lets a test supply hand-made cell records for a single sheet; the shared list has one text, at
// index 0.
Parts xlsb_parts(const std::string& sheet_records) {
  return xlsb_package({{"Sheet1", sheet_records}}, {"shared"}, false);
}

// Wraps a workbook stream in a compound file: a header, the FAT sector, the directory sector, for
// a short stream a mini FAT sector, and then the data. Sector numbers count from the end of the
// header.
std::string compound_file(const std::string& stream) {
  constexpr std::size_t SECTOR = 512, MINI = 64, CUTOFF = 4096;
  constexpr std::uint32_t FREE = 0xFFFFFFFF, END = 0xFFFFFFFE, FAT = 0xFFFFFFFD, NONE = 0xFFFFFFFF;
  // Sector 0 is the FAT, 1 the directory; a short stream goes into the mini stream, whose FAT is
  // sector 2 and whose sectors follow as the root entry's own stream.
  const bool mini = stream.size() < CUTOFF;
  std::string data = stream;
  // Mini sectors are 64 bytes, so the data is filled up to a multiple of that: 100 bytes become
  // 128.
  if (mini) data.resize((data.size() + MINI - 1) / MINI * MINI, '\0');
  const std::size_t first = mini ? 3 : 2;
  const std::size_t sectors = (data.size() + SECTOR - 1) / SECTOR;
  // One FAT sector has room for 128 entries of four bytes, and the sectors in front of the data
  // use two or three. A long stream can thus have 126 sectors, or 64512 bytes.
  EXPECT_LE(sectors + first, SECTOR / 4);
  std::string out;
  out += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out += std::string(16, '\0');
  put(out, 0x003E, 2);
  put(out, 0x0003, 2);
  put(out, 0xFFFE, 2);
  put(out, 9, 2);
  put(out, 6, 2);
  out += std::string(6, '\0');
  put(out, 0, 4);               // directory sectors (none counted in version 3)
  put(out, 1, 4);               // FAT sectors
  put(out, 1, 4);               // first directory sector
  put(out, 0, 4);               // transaction
  put(out, CUTOFF, 4);          // mini stream cutoff
  put(out, mini ? 2 : END, 4);  // first mini FAT sector
  put(out, mini ? 1 : 0, 4);    // mini FAT sectors
  put(out, END, 4);             // first DIFAT sector
  put(out, 0, 4);               // DIFAT sectors
  put(out, 0, 4);               // the FAT is sector 0
  // The header lists 109 FAT sectors; the unused 108 are marked free, which brings the header to
  // exactly 512 bytes.
  for (int i = 1; i < 109; ++i) put(out, FREE, 4);
  std::string fat;
  put(fat, FAT, 4);
  put(fat, END, 4);
  if (mini) put(fat, END, 4);
  // Each entry names the sector that follows it in the chain. With 600 bytes in the mini stream
  // the data takes sectors 3 and 4, so entry 3 holds 4 and entry 4 holds the end mark.
  for (std::size_t i = 0; i < sectors; ++i) put(fat, i + 1 == sectors ? END : first + i + 1, 4);
  while (fat.size() < SECTOR) put(fat, FREE, 4);
  out += fat;
  auto entry = [&](const std::string& name, int type, std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    std::string e;
    for (char c : name) put(e, static_cast<unsigned char>(c), 2);
    e.resize(64, '\0');
    // The length is in bytes and includes the closing zero unit, so Workbook gives 18; an unused
    // entry has 0.
    put(e, name.empty() ? 0 : (name.size() + 1) * 2, 2);
    put(e, type, 1);
    put(e, 1, 1);
    put(e, NONE, 4);
    put(e, NONE, 4);
    put(e, child, 4);
    e += std::string(16 + 4 + 16, '\0');
    put(e, start, 4);
    put(e, size, 8);
    return e;
  };
  // The root's child is directory entry 1, the workbook. For a short stream the root owns the
  // sectors of the mini stream, with its padded size.
  out += entry("Root Entry", 5, 1, mini ? first : END, mini ? data.size() : 0);
  // A short stream starts at mini sector 0, a long one at a normal sector. The size is the
  // stream's true length, so the padding is not read as data.
  out += entry("Workbook", 2, NONE, mini ? 0 : first, stream.size());
  // Two unused entries fill the sector, as an entry has 128 bytes.
  out += entry("", 0, NONE, 0, 0);
  out += entry("", 0, NONE, 0, 0);
  if (mini) {
    std::string mini_fat;
    const std::size_t count = data.size() / MINI;
    // The same kind of chain as in the FAT, but counted in mini sectors from 0.
    for (std::size_t i = 0; i < count; ++i) put(mini_fat, i + 1 == count ? END : i + 1, 4);
    while (mini_fat.size() < SECTOR) put(mini_fat, FREE, 4);
    out += mini_fat;
  }
  data.resize(sectors * SECTOR, '\0');
  return out + data;
}

void write_xls(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904, bool password) {
  std::vector<std::string> strings;
  std::map<std::string, std::size_t> index;
  // Texts are numbered before anything else is written, because the globals hold the list and the
  // sheets need the indexes.
  for (const auto& sheet : sheets)
    for (const auto& row : sheet.rows)
      for (const auto& v : row)
        if (v.kind == Value::String && index.emplace(v.text, strings.size()).second) strings.push_back(v.text);

  std::string globals = biff_bof(0x0005);
  // Only the record that announces a password is added; the rest of the stream is written just as
  // without one.
  if (password) {
    std::string body;
    put(body, 0, 2);
    put(body, 0x1234, 2);
    put(body, 0x5678, 2);
    globals += biff(0x002F, body);
  }
  std::string codepage;
  put(codepage, 1200, 2);
  globals += biff(0x0042, codepage);
  std::string mode;
  put(mode, date1904 ? 1 : 0, 2);
  globals += biff(0x0022, mode);
  for (int id : {0, 14, 22, 21}) {
    std::string xf;
    put(xf, 0, 2);
    put(xf, static_cast<std::uint32_t>(id), 2);
    put(xf, 0x0001, 2);
    xf += std::string(14, '\0');
    globals += biff(0x00E0, xf);
  }
  // The sheets' offsets are known once the globals are laid out: the sheet records, then the
  // shared texts, then the end.
  std::string sst;
  put(sst, strings.size(), 4);
  put(sst, strings.size(), 4);
  for (const auto& s : strings) sst += biff_string(s, 2);
  const std::string tail = biff(0x00FC, sst) + biff(0x000A, "");
  std::size_t sheets_size = 0;
  std::vector<std::string> names;
  // Counts the sheet records before they exist: 4 bytes of record header, 6 of fixed fields and
  // the name. Sheet1 makes 4 + 6 + 8 = 18. This sum must follow any change to the entry built
  // below.
  for (const auto& sheet : sheets) sheets_size += 4 + 6 + biff_string(sheet.name, 1).size();
  // Taken before the loop adds the sheet records to the globals, or they would be counted twice.
  // It is the position where the first sheet begins.
  std::size_t offset = globals.size() + sheets_size + tail.size();
  std::string bodies;
  for (const auto& sheet : sheets) {
    std::string entry;
    // The offset is written before this sheet's size is added, so it points to the sheet's own
    // start.
    put(entry, offset, 4);
    put(entry, 0, 1);
    put(entry, 0, 1);
    entry += biff_string(sheet.name, 1);
    globals += biff(0x0085, entry);
    const std::string body = biff_sheet(sheet.rows, index);
    offset += body.size();
    bodies += body;
  }
  // The order of the three pieces must match the offsets worked out above, which count from the
  // start of the stream and not of the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << compound_file(globals + tail + bodies);
}

}  // namespace zarnu::xlsx::test
