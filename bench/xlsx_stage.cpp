// Times the staging of a generated XLSX sheet against the engine's own COPY of the same rows from
// CSV to Parquet. Every run is a child process of its own, so the peak memory reported is that
// run's alone; the routes take turns, and the first round (which warms the page cache) is shown
// but left out of the means. The same rows are staged from a workbook with shared strings and from one with
// inline strings, as streaming writers make. A sheet of a quarter of the rows is staged too, to show how peak
// memory grows with the sheet.
// With "floor" as the third argument it measures instead what the staging cannot beat on this
// machine, beside the same COPY: one expat pass with empty handlers over the sheet XML, cut at row
// ends, on 1, 6 and 12 threads; and the final COPY of a table shaped as the staging's.
// Usage: bench_xlsx_stage [rows=1000000] [rounds=3] [floor]
#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/database.hpp"
#include "engine/reader_path.hpp"
#include "xlsx/staging.hpp"
#include "support.hpp"

using namespace zarnu;

namespace {

constexpr int COLUMNS = 8;
const char* const WORDS[] = {"north", "south", "east", "west", "centre", "harbour", "hills", "plain"};

struct Files {
  std::filesystem::path book, csv, sheet_xml;
};

// A text cell: an index into the shared strings, or the text itself, as streaming writers put it.
std::string text_cell(const std::string& ref, bool inline_strings, const std::string& text, std::uint64_t index) {
  if (inline_strings) return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}

// Writes rows (the header included) as a workbook and as CSV: whole numbers, decimals, dates, repeated words and
// unique codes. Its texts are shared strings, or inline strings without a shared-strings part.
// The sheet's XML is kept when keep_sheet is set.
Files generate(const std::filesystem::path& root, const std::string& stem, std::uint64_t rows, bool keep_sheet,
               bool inline_strings = false) {
  Files files{root / (stem + ".xlsx"), root / (stem + ".csv"), {}};
  const std::filesystem::path sheet_xml = root / (stem + "-sheet.xml"), strings_xml = root / (stem + "-sst.xml");
  std::ofstream sheet(sheet_xml, std::ios::binary), csv(files.csv, std::ios::binary);
  sheet << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:H"
        << rows << "\"/><sheetData>";
  // Shared strings: the header names, the words, then one code per data row.
  const char* headers[COLUMNS] = {"id", "amount", "day", "region", "code", "quantity", "ratio", "zone"};
  std::uint64_t strings = 0;
  std::ofstream sst(strings_xml, std::ios::binary);
  std::string body;
  auto add_string = [&](const std::string& s) {
    if (inline_strings) return std::uint64_t{0};
    body += "<si><t>" + s + "</t></si>";
    return strings++;
  };
  sheet << "<row r=\"1\">";
  for (int c = 0; c < COLUMNS; ++c) {
    sheet << text_cell(std::string(1, static_cast<char>('A' + c)) + "1", inline_strings, headers[c],
                       add_string(headers[c]));
    csv << (c ? "," : "") << headers[c];
  }
  sheet << "</row>";
  csv << "\n";
  std::uint64_t word_base = strings;
  for (const char* w : WORDS) add_string(w);
  std::string row;
  for (std::uint64_t r = 2; r <= rows; ++r) {
    const std::uint64_t i = r - 2;
    const std::string n = std::to_string(r);
    const std::string id = std::to_string(i * 7 + 1);
    const std::string amount = std::to_string((i * 2654435761u) % 1000000) + "." + std::to_string(i % 100);
    const std::string day = std::to_string(40000 + i % 9000);
    const std::string code = "C" + std::to_string(i * 31 + 100000);
    const std::uint64_t code_index = add_string(code);
    const std::string quantity = std::to_string(i % 977);
    const std::string ratio = "0." + std::to_string(100 + i % 899);
    row = "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + id + "</v></c><c r=\"B" + n + "\"><v>" + amount +
          "</v></c><c r=\"C" + n + "\" s=\"1\"><v>" + day + "</v></c>" +
          text_cell("D" + n, inline_strings, WORDS[i % 8], word_base + i % 8) +
          text_cell("E" + n, inline_strings, code, code_index) + "<c r=\"F" + n + "\"><v>" + quantity +
          "</v></c><c r=\"G" + n + "\"><v>" + ratio + "</v></c>" +
          text_cell("H" + n, inline_strings, WORDS[(i / 3) % 8], word_base + (i / 3) % 8) + "</row>";
    sheet << row;
    if (body.size() > (1 << 20)) sst << body, body.clear();
    // The CSV holds the same values; the date as the text the sheet's serial gives.
    const auto date = std::chrono::sys_days(std::chrono::year{1899} / 12 / 30) + std::chrono::days(40000 + i % 9000);
    const std::chrono::year_month_day ymd(date);
    char when[16];
    std::snprintf(when, sizeof when, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    csv << id << ',' << amount << ',' << when << ',' << WORDS[i % 8] << ',' << code << ',' << quantity << ',' << ratio
        << ',' << WORDS[(i / 3) % 8] << '\n';
  }
  sheet << "</sheetData></worksheet>";
  sheet.close();
  sst << body << "</sst>";
  sst.close();
  // The count goes in front, so the strings file is written again with its header.
  const std::filesystem::path sst_full = root / (stem + "-sst-full.xml");
  {
    std::ofstream full(sst_full, std::ios::binary);
    full << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\""
         << strings << "\" uniqueCount=\"" << strings << "\">";
    std::ifstream part(strings_xml, std::ios::binary);
    full << part.rdbuf();
  }
  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  // Other readers find every part through its content type.
  const std::string types_ns = "http://schemas.openxmlformats.org/package/2006/content-types";
  const std::string office = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const std::vector<std::pair<std::string, std::string>> small = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"" + types_ns +
           "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"" + office + "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
           office + "worksheet+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + office + "styles+xml\"/>" +
           (inline_strings ? std::string()
                           : "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + office + "sharedStrings+xml\"/>") +
           "</Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_ns +
                          "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns +
                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
           (inline_strings ? std::string()
                           : "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
           "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main_ns +
           "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"}};
  int error = 0;
  zip_t* zip = zip_open(files.book.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, text] : small)
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
  zip_file_add(zip, "xl/worksheets/sheet1.xml", zip_source_file(zip, sheet_xml.c_str(), 0, -1), 0);
  if (!inline_strings) zip_file_add(zip, "xl/sharedStrings.xml", zip_source_file(zip, sst_full.c_str(), 0, -1), 0);
  if (zip_close(zip) != 0) std::fprintf(stderr, "%s\n", zip_strerror(zip)), std::exit(1);
  std::printf("%s: %llu rows, sheet XML %.0f MB, workbook %.0f MB, CSV %.0f MB\n", stem.c_str(),
              static_cast<unsigned long long>(rows), std::filesystem::file_size(sheet_xml) / 1048576.0,
              std::filesystem::file_size(files.book) / 1048576.0, std::filesystem::file_size(files.csv) / 1048576.0);
  if (keep_sheet)
    files.sheet_xml = sheet_xml;
  else
    std::filesystem::remove(sheet_xml);
  std::filesystem::remove(strings_xml);
  std::filesystem::remove(sst_full);
  return files;
}

struct Run {
  double seconds = -1;  // negative when the run failed
  double cpu = 0;
  double peak_mb = 0;
};

double stage_route(const std::filesystem::path& book) {
  auto target = xlsx::private_staging(bench::env());
  if (!target) return std::fprintf(stderr, "%s\n", target.error().c_str()), -1;
  auto start = std::chrono::steady_clock::now();
  auto staged = xlsx::to_private_store(bench::env(), book, "Sheet1", *target);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!staged) return std::fprintf(stderr, "%s\n", staged.error().c_str()), -1;
  return seconds;
}

double copy_route(const std::filesystem::path& csv, const std::filesystem::path& target) {
  auto con = engine::memory_db(bench::env());
  if (!con) return std::fprintf(stderr, "%s\n", con.error().c_str()), -1;
  auto start = std::chrono::steady_clock::now();
  auto done = con->exec("COPY (SELECT * FROM read_csv('" + engine::path_text(csv) + "')) TO '" +
                        engine::path_text(target) + "' (FORMAT PARQUET);");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), -1;
  return seconds;
}

// Runs one route in a fresh child process; the engine is never started in this one, so the fork
// is safe.
Run in_child(bool stage, const std::filesystem::path& root, const Files& files) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    double seconds = stage ? stage_route(files.book) : copy_route(files.csv, root / "plain.parquet");
    (void)!write(pipe_ends[1], &seconds, sizeof seconds);
    std::fflush(nullptr);
    _exit(0);
  }
  close(pipe_ends[1]);
  Run run;
  if (read(pipe_ends[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) run.seconds = -1;
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_mb = usage.ru_maxrss / 1024.0;
  std::error_code ignored;
  std::filesystem::remove_all(root / "work", ignored);
  std::filesystem::remove(root / "plain.parquet", ignored);
  return run;
}

// One expat pass with handlers that do nothing over the sheet cut into pieces of about 4 MB at row
// ends, each piece parsed after the text up to <sheetData>, as the staging's parsers read them.
double empty_parse(const std::string& xml, unsigned threads) {
  const std::size_t head_end = xml.find('>', xml.find("<sheetData")) + 1;
  const std::string head = xml.substr(0, head_end);
  std::vector<std::string_view> pieces;
  constexpr std::size_t PIECE = 4 << 20;
  for (std::size_t at = head_end; at < xml.size();) {
    std::size_t end = xml.find("</row>", std::min(xml.size(), at + PIECE));
    end = end == std::string::npos ? xml.size() : end + 6;
    pieces.emplace_back(xml.data() + at, end - at);
    at = end;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < pieces.size();) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(
            parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        const bool last = i + 1 == pieces.size();
        if (XML_Parse(parser, head.data(), static_cast<int>(head.size()), XML_FALSE) != XML_STATUS_OK ||
            XML_Parse(parser, pieces[i].data(), static_cast<int>(pieces[i].size()), last) != XML_STATUS_OK)
          failed = true;
        XML_ParserFree(parser);
      }
    });
  for (auto& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? -1 : seconds;
}

// The final COPY alone, from a table with the staging's layout (a column per sheet column and
// slot, dates waiting as text) and its memory limit.
double final_copy(const std::filesystem::path& csv, const std::filesystem::path& target) {
  auto con = engine::memory_db(bench::env());
  if (!con) return std::fprintf(stderr, "%s\n", con.error().c_str()), -1;
  auto made = con->exec(
      "SET memory_limit='256MB'; CREATE TABLE rows AS SELECT CAST(NULL AS VARCHAR) AS \"_\", "
      "CAST(id AS BIGINT) AS w0, CAST(amount AS DOUBLE) AS d1, CAST(day AS VARCHAR) AS c2, region AS c3, code AS c4, "
      "CAST(quantity AS BIGINT) AS w5, CAST(ratio AS DOUBLE) AS d6, zone AS c7 FROM read_csv('" +
      engine::path_text(csv) + "');");
  if (!made) return std::fprintf(stderr, "%s\n", made.error().c_str()), -1;
  auto start = std::chrono::steady_clock::now();
  auto done = con->exec(
      "COPY (SELECT w0 AS id, d1 AS amount, CAST(c2 AS DATE) AS day, c3 AS region, c4 AS code, w5 AS quantity, "
      "d6 AS ratio, c7 AS zone FROM rows) TO '" +
      engine::path_text(target) + "' (FORMAT PARQUET);");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), -1;
  return seconds;
}

// Runs a measurement in a child of its own and gives its seconds.
template <typename Measure>
double child_seconds(Measure measure) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    double seconds = measure();
    (void)!write(pipe_ends[1], &seconds, sizeof seconds);
    std::fflush(nullptr);
    _exit(0);
  }
  close(pipe_ends[1]);
  double seconds = -1;
  if (read(pipe_ends[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds;
}

int floor_runs(const std::filesystem::path& root, const Files& full, int rounds) {
  std::string xml;
  {
    std::ifstream in(full.sheet_xml, std::ios::binary);
    xml.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (int round = 0; round <= rounds; ++round) {
    const Run copy_run = in_child(false, root, full);
    const double one = empty_parse(xml, 1), six = empty_parse(xml, 6), twelve = empty_parse(xml, 12);
    const double copy_alone = child_seconds([&] { return final_copy(full.csv, root / "staged.parquet"); });
    std::filesystem::remove(root / "staged.parquet");
    if (copy_run.seconds < 0 || one < 0 || six < 0 || twelve < 0 || copy_alone < 0) return std::puts("a run failed"), 1;
    std::printf(
        "%s %d: COPY %5.2f s   empty expat pass: 1 thread %5.2f s, 6 threads %5.2f s, 12 threads %5.2f s"
        "   final COPY of the staged table %5.2f s\n",
        round == 0 ? "warm-up" : "round  ", round, copy_run.seconds, one, six, twelve, copy_alone);
  }
  return 0;
}

using zarnu::bench::mean;

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-xlsx";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  const bool floor = argc > 3 && std::string(argv[3]) == "floor";
  const Files full = generate(root, "full", rows, floor);
  if (floor) {
    const int failed = floor_runs(root, full, rounds);
    if (!std::getenv("ZARNU_BENCH_KEEP")) std::filesystem::remove_all(root);
    return failed;
  }
  const Files inlined = generate(root, "inline", rows, false, true);
  const Files quarter = generate(root, "quarter", rows / 4, false);

  std::vector<double> ours, inline_ours, theirs, ratios, inline_ratios;
  double our_peak = 0, inline_peak = 0, their_peak = 0;
  for (int round = 0; round <= rounds; ++round) {
    // Turn the order round each time, so no route always meets another's leftovers.
    Run runs[3];
    for (int turn = 0; turn < 3; ++turn) {
      const int route = (round + turn) % 3;
      runs[route] = route == 2 ? in_child(false, root, full) : in_child(true, root, route == 0 ? full : inlined);
    }
    const Run &stage_run = runs[0], &inline_run = runs[1], &copy_run = runs[2];
    if (stage_run.seconds < 0 || inline_run.seconds < 0 || copy_run.seconds < 0) return std::puts("a run failed"), 1;
    std::printf(
        "%s %d: staging %6.2f s (cpu %5.1f s, peak %5.0f MB)   inline strings %6.2f s (cpu %5.1f s, peak %5.0f MB)   "
        "COPY %6.2f s (cpu %5.1f s, peak %5.0f MB)\n",
        round == 0 ? "warm-up" : "round  ", round, stage_run.seconds, stage_run.cpu, stage_run.peak_mb,
        inline_run.seconds, inline_run.cpu, inline_run.peak_mb, copy_run.seconds, copy_run.cpu, copy_run.peak_mb);
    if (round == 0) continue;
    ours.push_back(stage_run.seconds);
    inline_ours.push_back(inline_run.seconds);
    theirs.push_back(copy_run.seconds);
    ratios.push_back(stage_run.seconds / copy_run.seconds);
    inline_ratios.push_back(inline_run.seconds / copy_run.seconds);
    our_peak = std::max(our_peak, stage_run.peak_mb);
    inline_peak = std::max(inline_peak, inline_run.peak_mb);
    their_peak = std::max(their_peak, copy_run.peak_mb);
  }
  const Run small = in_child(true, root, quarter);
  if (small.seconds < 0) return std::puts("a run failed"), 1;
  std::printf("mean staging %.2f s, mean COPY %.2f s, ratio of means %.3f, median round ratio %.3f\n", mean(ours),
              mean(theirs), mean(ours) / mean(theirs), bench::median(ratios));
  std::printf("inline strings: mean staging %.2f s, ratio of means %.3f, median round ratio %.3f\n", mean(inline_ours),
              mean(inline_ours) / mean(theirs), bench::median(inline_ratios));
  std::printf(
      "peak RSS: staging %.0f MB (a quarter of the rows: %.0f MB, growth %.0f MB), inline strings %.0f MB, COPY %.0f "
      "MB\n",
      our_peak, small.peak_mb, our_peak - small.peak_mb, inline_peak, their_peak);
  if (!std::getenv("ZARNU_BENCH_KEEP")) std::filesystem::remove_all(root);
}
