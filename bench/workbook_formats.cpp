// Times the staging of one generated sheet written as XLSX, as XLSB and as ODS by the writers
// below. Every run is a child process of its own, so the peak memory reported is that run's alone;
// the formats take turns going first, and the first round (which warms the page cache) is shown
// but left out of the means.
// Usage: bench_workbook_formats [rows=1000000] [rounds=3]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xlsx/staging.hpp"
#include "support.hpp"

using namespace zarnu;

namespace {

// Builds one synthetic table and measures how long it takes to stage it from each of three
// container formats. main has generate write the sheet parts row by row and pack them through
// zip_files; the byte helpers from put to index assemble the binary records for XLSB. Each book
// then goes to in_child, which forks, stages the sheet called Sheet1 and sends the seconds and row
// count back through a pipe. Generation has to finish, and the work directory variable has to be
// set, before the first fork, because the children inherit both.
constexpr int COLUMNS = 8;
// The row loop picks words with % 8, so the length of this list and that divisor must stay equal.
const char* const WORDS[] = {"north", "south", "east", "west", "centre", "harbour", "hills", "plain"};
const char* const HEADERS[COLUMNS] = {"id", "amount", "day", "region", "code", "quantity", "ratio", "zone"};

// Appends the low bytes of value, least significant first: 0x1234 in 4 bytes gives 34 12 00 00.
// Higher bits that do not fit are dropped without notice, and bytes must not exceed 8, the width
// of the shifted value.
void put(std::string& to, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Frames a body as type, size, body. A type from 0x80 up takes two bytes, the low seven bits with
// the top bit set and then the rest: 0x0269 becomes E9 04. Types must stay below 0x8000 to fit.
std::string record(std::uint32_t type, const std::string& body) {
  std::string out;
  if (type < 0x80) {
    out.push_back(static_cast<char>(type));
  } else {
    out.push_back(static_cast<char>((type & 0x7F) | 0x80));
    out.push_back(static_cast<char>(type >> 7));
  }
  std::size_t size = body.size();
  // The size goes out seven bits at a time, lowest first, with the top bit set while more follow:
  // 300 becomes AC 02. Testing at the end makes an empty body still write its single zero byte.
  do {
    unsigned char byte = size & 0x7F;
    size >>= 7;
    if (size) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (size);
  return out + body;
}

// Writes a character count in 4 bytes, then each character as a 16-bit unit, so "id" becomes 02 00
// 00 00 69 00 64 00. Count and units agree with the text only for ASCII input.
std::string wide(const std::string& ascii) {
  std::string out;
  put(out, ascii.size(), 4);
  for (char c : ascii) put(out, static_cast<unsigned char>(c), 2);
  return out;
}

// The column is zero-based and style is a position in the list of cell formats in the styles part;
// value must already be encoded in the form that the record type expects.
std::string cell(std::uint32_t type, int column, int style, const std::string& value) {
  std::string body;
  put(body, static_cast<std::uint64_t>(column), 4);
  put(body, static_cast<std::uint64_t>(style), 4);
  return record(type, body + value);
}

// Packs a whole number into 32 bits: the value sits above two flag bits, and the flag 2 marks it
// as an integer. 40000 becomes 160002. Values must stay below 2^29, since the field is signed and
// put cuts off anything beyond 32 bits.
std::string rk(std::uint64_t whole) {
  std::string out;
  put(out, (whole << 2) | 2, 4);
  return out;
}

// Copies the bit pattern of the double through memcpy, which avoids the aliasing trouble of a
// pointer cast, and writes it low byte first.
std::string real(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out;
  put(out, bits, 8);
  return out;
}

std::string index(std::uint64_t i) {
  std::string out;
  put(out, i, 4);
  return out;
}

// libzip reads its sources only in zip_close. The buffers are passed without giving up ownership,
// so the strings in small must outlive that call, and the files in large must be complete on disk
// before it and still be there during it.
void zip_files(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& small,
               const std::vector<std::pair<std::string, std::filesystem::path>>& large) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, text] : small) {
    const zip_int64_t at = zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
    // OpenDocument wants the mimetype entry first in the archive and uncompressed. The small
    // entries are added before the large ones, so it only has to lead its own list.
    if (name == "mimetype") zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  for (const auto& [name, file] : large) zip_file_add(zip, name.c_str(), zip_source_file(zip, file.c_str(), 0, -1), 0);
  if (zip_close(zip) != 0) std::fprintf(stderr, "%s\n", zip_strerror(zip)), std::exit(1);
}

struct Books {
  std::filesystem::path xlsx, xlsb, ods;
};

// The same rows, the header included, in all three formats: whole numbers, decimals, dates,
// repeated words and unique codes (shared texts where the format has them).
Books generate(const std::filesystem::path& root, std::uint64_t rows) {
  Books books{root / "sheet.xlsx", root / "sheet.xlsb", root / "sheet.ods"};
  const auto xml_path = root / "sheet.xml", bin_path = root / "sheet.bin", content_path = root / "content.xml";
  std::ofstream xml(xml_path, std::ios::binary), bin(bin_path, std::ios::binary), ods(content_path, std::ios::binary);
  // Position in this vector is the shared string index in both Excel formats: headers take 0 to 7,
  // words 8 to 15, and codes follow from 16. Entries may only be appended, as cells already
  // written refer to them by number.
  std::vector<std::string> strings;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  bin << record(0x0081, "") << record(0x0091, "");
  // Short prefixes keep the content part of a million rows within what a workbook may inflate to.
  ods << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><o:document-content "
         "xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><o:body><o:spreadsheet><t:table "
         "t:name=\"Sheet1\">";
  // Starts a row in the binary sheet. The row number here is zero-based, so the XML row "2" is
  // passed as 1; the remaining 13 bytes are zero.
  auto header_row = [&](std::uint64_t r) {
    std::string body;
    put(body, r, 4);
    put(body, 0, 8);
    put(body, 0, 5);
    return record(0x0000, body);
  };
  xml << "<row r=\"1\">";
  bin << header_row(0);
  ods << "<t:table-row>";
  for (int c = 0; c < COLUMNS; ++c) {
    xml << "<c r=\"" << static_cast<char>('A' + c) << "1\" t=\"s\"><v>" << strings.size() << "</v></c>";
    bin << cell(0x0007, c, 0, index(strings.size()));
    ods << "<t:table-cell o:value-type=\"string\" o:string-value=\"" << HEADERS[c] << "\"/>";
    strings.push_back(HEADERS[c]);
  }
  xml << "</row>";
  ods << "</t:table-row>";
  const std::uint64_t word_base = strings.size();
  for (const char* w : WORDS) strings.push_back(w);
  std::string x, b, o;
  // r is the row number as the XML shows it, with the header as row 1, while i counts data rows
  // from zero. rows therefore includes the header, and rows - 1 data rows come out.
  for (std::uint64_t r = 2; r <= rows; ++r) {
    const std::uint64_t i = r - 2;
    const std::string n = std::to_string(r);
    const std::uint64_t id = i * 7 + 1;
    // i is 64 bits wide, so the product does not wrap at 32 bits. The multiplier scatters the
    // whole part: i = 1 gives 435761.1. The fraction is not padded, so 5 and 50 both read as .5.
    const std::string amount = std::to_string((i * 2654435761u) % 1000000) + "." + std::to_string(i % 100);
    // Days are serials counted from 1899-12-30, running from 40000 (2009-07-06) to 48999 and then
    // repeating.
    const std::uint64_t day = 40000 + i % 9000;
    const std::uint64_t word = word_base + i % 8;
    const std::uint64_t code = strings.size();
    // Codes hold only a letter and digits, and the words and headers only letters, so they can go
    // into the XML without escaping.
    strings.push_back("C" + std::to_string(i * 31 + 100000));
    const std::uint64_t quantity = i % 977;
    // Starting at 100 keeps three digits after the point, so no leading zero is lost: the range is
    // 0.100 to 0.998.
    const std::string ratio = "0." + std::to_string(100 + i % 899);
    // Each word is held for three rows before moving on, which gives this column a different
    // rhythm from the region column.
    const std::uint64_t zone = word_base + (i / 3) % 8;
    x = "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(id) + "</v></c><c r=\"B" + n + "\"><v>" +
        amount + "</v></c><c r=\"C" + n + "\" s=\"1\"><v>" + std::to_string(day) + "</v></c><c r=\"D" + n +
        "\" t=\"s\"><v>" + std::to_string(word) + "</v></c><c r=\"E" + n + "\" t=\"s\"><v>" + std::to_string(code) +
        "</v></c><c r=\"F" + n + "\"><v>" + std::to_string(quantity) + "</v></c><c r=\"G" + n + "\"><v>" + ratio +
        "</v></c><c r=\"H" + n + "\" t=\"s\"><v>" + std::to_string(zone) + "</v></c></row>";
    xml << x;
    // The decimals are parsed from the very text used in the XML, so the stored doubles match what
    // reading that text correctly would give.
    b = header_row(r - 1) + cell(0x0002, 0, 0, rk(id)) +
        cell(0x0005, 1, 0, real(std::strtod(amount.c_str(), nullptr))) + cell(0x0002, 2, 1, rk(day)) +
        cell(0x0007, 3, 0, index(word)) + cell(0x0007, 4, 0, index(code)) + cell(0x0002, 5, 0, rk(quantity)) +
        cell(0x0005, 6, 0, real(std::strtod(ratio.c_str(), nullptr))) + cell(0x0007, 7, 0, index(zone));
    bin << b;
    // ODS carries the date as ISO text rather than as a serial, so the same serial is turned into
    // a calendar date here.
    const std::chrono::year_month_day ymd(std::chrono::sys_days(std::chrono::year{1899} / 12 / 30) +
                                          std::chrono::days(day));
    char when[16];
    std::snprintf(when, sizeof when, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    // Text is written out in full in each cell, looked up through the same indexes the other
    // formats store, which keeps the three sheets equal.
    o = "<t:table-row><t:table-cell o:value-type=\"float\" o:value=\"" + std::to_string(id) +
        "\"/><t:table-cell o:value-type=\"float\" o:value=\"" + amount +
        "\"/><t:table-cell o:value-type=\"date\" o:date-value=\"" + when +
        "\"/><t:table-cell o:value-type=\"string\" o:string-value=\"" + strings[word] +
        "\"/><t:table-cell o:value-type=\"string\" o:string-value=\"" + strings[code] +
        "\"/><t:table-cell o:value-type=\"float\" o:value=\"" + std::to_string(quantity) +
        "\"/><t:table-cell o:value-type=\"float\" o:value=\"" + ratio +
        "\"/><t:table-cell o:value-type=\"string\" o:string-value=\"" + strings[zone] + "\"/></t:table-row>";
    ods << o;
  }
  xml << "</sheetData></worksheet>";
  bin << record(0x0092, "") << record(0x0082, "");
  // A writer pads the sheet with empty repeats; they are never expanded.
  ods << "<t:table-row t:number-rows-repeated=\"1048000\"><t:table-cell t:number-columns-repeated=\"1024\"/>"
         "</t:table-row></t:table></o:spreadsheet></o:body></o:document-content>";
  // Closing flushes the buffered tails; the archives and the size report below read these files by
  // path and would otherwise miss the ends.
  xml.close();
  bin.close();
  ods.close();

  const auto sst_xml = root / "sst.xml", sst_bin = root / "sst.bin";
  {
    // The enclosing block ends the life of both streams, so the string parts are flushed before
    // they are packed.
    std::ofstream sx(sst_xml, std::ios::binary), sb(sst_bin, std::ios::binary);
    sx << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\""
       << strings.size() << "\" uniqueCount=\"" << strings.size() << "\">";
    std::string head;
    put(head, strings.size(), 4);
    put(head, strings.size(), 4);
    sb << record(0x009F, head);
    for (const auto& s : strings) {
      sx << "<si><t>" << s << "</t></si>";
      // The leading zero byte is the flags field: plain text with no formatting runs after it.
      sb << record(0x0013, std::string(1, '\0') + wide(s));
    }
    sx << "</sst>";
    sb << record(0x00A0, "");
  }

  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  // rId1 must stay the worksheet, since both workbook parts point to their sheet by that id. Only
  // the extension differs between the two formats.
  auto rels = [&](const std::string& ext) {
    return "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
           "/worksheet\" Target=\"worksheets/sheet1." + ext + "\"/><Relationship Id=\"rId2\" Type=\"" + rel_ns +
           "/sharedStrings\" Target=\"sharedStrings." + ext + "\"/><Relationship Id=\"rId3\" Type=\"" + rel_ns +
           "/styles\" Target=\"styles." + ext + "\"/></Relationships>";
  };
  auto root_rels = [&](const std::string& ext) {
    return "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
           "/officeDocument\" Target=\"xl/workbook." + ext + "\"/></Relationships>";
  };
  zip_files(
      books.xlsx,
      {{"_rels/.rels", root_rels("xml")},
       {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns +
                               "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels", rels("xml")},
       {"xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main_ns +
                             "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
                             "</styleSheet>"}},
      {{"xl/worksheets/sheet1.xml", xml_path}, {"xl/sharedStrings.xml", sst_xml}});

  std::string workbook = record(0x0083, "");
  {
    std::string sheet;
    put(sheet, 0, 8);
    // The sheet entry is eight zero bytes, the relationship id and the name. The name has to be
    // Sheet1 in all three books, because in_child asks for the sheet by it.
    workbook += record(0x008F, "") + record(0x009C, sheet + wide("rId1") + wide("Sheet1")) + record(0x0090, "") +
                record(0x0084, "");
  }
  std::string styles = record(0x0116, "");
  {
    std::string count;
    put(count, 2, 4);
    styles += record(0x0269, count);
    // The order sets the style numbers used by the cells: 0 is the general format and 1 the
    // built-in date format 14, as in the XML styles. The count of 2 written above must follow any
    // change to this list.
    for (int id : {0, 14}) {
      std::string xf;
      put(xf, 0xFFFF, 2);
      put(xf, static_cast<std::uint64_t>(id), 2);
      put(xf, 0, 8);
      put(xf, 0, 4);
      styles += record(0x002F, xf);
    }
    styles += record(0x026A, "") + record(0x0117, "");
  }
  zip_files(books.xlsb,
            {{"_rels/.rels", root_rels("bin")},
             {"xl/workbook.bin", workbook},
             {"xl/_rels/workbook.bin.rels", rels("bin")},
             {"xl/styles.bin", styles}},
            {{"xl/worksheets/sheet1.bin", bin_path}, {"xl/sharedStrings.bin", sst_bin}});

  zip_files(books.ods,
            {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
             {"META-INF/manifest.xml",
              "<?xml version=\"1.0\"?><manifest:manifest "
              "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
              "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"}},
            {{"content.xml", content_path}});

  std::printf(
      "%llu rows: XLSX %.0f MB (sheet XML %.0f MB), XLSB %.0f MB (sheet records %.0f MB), ODS %.0f MB "
      "(content.xml %.0f MB)\n",
      static_cast<unsigned long long>(rows), std::filesystem::file_size(books.xlsx) / 1048576.0,
      std::filesystem::file_size(xml_path) / 1048576.0, std::filesystem::file_size(books.xlsb) / 1048576.0,
      std::filesystem::file_size(bin_path) / 1048576.0, std::filesystem::file_size(books.ods) / 1048576.0,
      std::filesystem::file_size(content_path) / 1048576.0);
  // The loose parts can go only now: the archives have copied them, and the report above has read
  // their sizes.
  for (const auto& p : {xml_path, bin_path, content_path, sst_xml, sst_bin}) std::filesystem::remove(p);
  return books;
}

struct Run {
  double seconds = -1;  // negative when the run failed
  double peak_mb = 0;
  std::uint64_t rows = 0;
};

// Stages the sheet in a fresh child process; the engine is never started in this one, so the
// fork is safe.
Run in_child(const std::filesystem::path& root, const std::filesystem::path& book) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  // Text still buffered at the fork would exist in both processes and be printed twice, as the
  // child flushes its own copy before leaving.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    // The seconds stay at -1 unless staging succeeds, so a failure reaches the parent as a normal
    // message. The row count travels as a double, which is exact up to 2^53.
    double out[2] = {-1, 0};
    // The target is prepared before the clock starts, so its setup is not part of the time.
    auto target = xlsx::private_staging(bench::env());
    if (target) {
      auto start = std::chrono::steady_clock::now();
      auto staged = xlsx::to_private_store(bench::env(), book, "Sheet1", *target);
      if (staged)
        out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        out[1] = static_cast<double>(staged->rows);
      else
        std::fprintf(stderr, "%s\n", staged.error().c_str());
    }
    (void)!write(pipe_ends[1], out, sizeof out);
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent, which is why
    // the flush before it is explicit.
    _exit(0);
  }
  // The parent has to drop its write end first. If the child dies without writing, read then sees
  // the end of the pipe instead of waiting forever.
  close(pipe_ends[1]);
  double got[2] = {-1, 0};
  Run run;
  if (read(pipe_ends[0], got, sizeof got) == sizeof got)
    run.seconds = got[0], run.rows = static_cast<std::uint64_t>(got[1]);
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas a total over children would keep the
  // highest peak of earlier runs. Linux gives ru_maxrss in kilobytes, hence the division by 1024.
  wait4(pid, &status, 0, &usage);
  run.peak_mb = usage.ru_maxrss / 1024.0;
  std::error_code ignored;
  // main points ZARNU_WORK_DIR at this directory; emptying it lets the next run start without
  // leftovers.
  std::filesystem::remove_all(root / "work", ignored);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-workbooks";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  const Books books = generate(root, rows);
  const std::pair<const char*, std::filesystem::path> formats[] = {
      {"XLSX", books.xlsx}, {"XLSB", books.xlsb}, {"ODS", books.ods}};

  double sums[3] = {}, peaks[3] = {};
  // Round 0 is the warm-up, so the loop runs rounds + 1 times.
  for (int round = 0; round <= rounds; ++round) {
    Run runs[3];
    for (int k = 0; k < 3; ++k) {
      // The starting format shifts by one each round: round 1 runs XLSB, ODS, XLSX. Results are
      // stored by format, not by turn, so the printed columns keep their order.
      const int f = (k + round) % 3;
      runs[f] = in_child(root, formats[f].second);
      if (runs[f].seconds < 0) return std::printf("staging %s failed\n", formats[f].first), 1;
      // The header is not counted as data, so 1,000,000 rows must give 999,999. For ODS this also
      // shows that the repeated empty rows at the end were not counted. An early return leaves the
      // generated books on disk.
      if (runs[f].rows != rows - 1)
        return std::printf("staging %s gave %llu rows\n", formats[f].first,
                           static_cast<unsigned long long>(runs[f].rows)),
               1;
    }
    std::printf("%s %d:", round == 0 ? "warm-up" : "round  ", round);
    for (int f = 0; f < 3; ++f)
      std::printf("  %s %6.2f s (peak %5.0f MB)", formats[f].first, runs[f].seconds, runs[f].peak_mb);
    std::printf("\n");
    if (round == 0) continue;
    // Times are summed for a mean, while memory keeps the highest peak over the counted rounds.
    for (int f = 0; f < 3; ++f) sums[f] += runs[f].seconds, peaks[f] = std::max(peaks[f], runs[f].peak_mb);
  }
  // With no counted rounds the sums are zero, and dividing by 1 prints the means as 0.00.
  const double n = rounds > 0 ? rounds : 1;
  std::printf("mean XLSX %.2f s, XLSB %.2f s (ratio %.3f), ODS %.2f s (ratio %.3f)\n", sums[0] / n, sums[1] / n,
              sums[1] / sums[0], sums[2] / n, sums[2] / sums[0]);
  std::printf("peak RSS: XLSX %.0f MB, XLSB %.0f MB, ODS %.0f MB\n", peaks[0], peaks[1], peaks[2]);
  // Setting ZARNU_BENCH_KEEP to any value, even an empty one, keeps the books for inspection until
  // the next start clears the directory.
  if (!std::getenv("ZARNU_BENCH_KEEP")) std::filesystem::remove_all(root);
}
