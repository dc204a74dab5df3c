#pragma once

// Reading written workbooks back with programs of their own: LibreOffice headless (every sheet as CSV with text
// cells quoted, contents as shown; PDF), Python's zip reader for the parts, OpenSSL for the digest.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::exports::test {

// An in-memory database whose `data` is a view over the table the statement makes (row id first).
inline engine::Connection database(const std::string& create_table) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(create_table + "; CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  return std::move(*con);
}

// A command's standard output; the test fails when it does not end with status 0.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "could not run " << command;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// One part of the archive (a sheet's or the styles' XML).
inline std::string zip_part(const std::filesystem::path& file, const std::string& part) {
  return output_of(
      "python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])"
      ".decode())' " +
      shell_quote(file.string()) + " " + shell_quote(part));
}

inline std::vector<std::string> zip_names(const std::filesystem::path& file) {
  const std::string listing =
      output_of("python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                shell_quote(file.string()));
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    if (end > start) names.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Each written cell of the first sheet with its fill colour ("-" for none) and its number format id, as the
// sheet and styles parts say: "A2 FFBFDBFE 0".
inline std::map<std::string, std::string> cell_fills(const std::filesystem::path& file) {
  static const std::string SCRIPT = R"(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
styles = ET.fromstring(z.read('xl/styles.xml'))
fills = []
for fill in styles.find('m:fills', ns):
    colour = fill.find('m:patternFill/m:fgColor', ns)
    fills.append(colour.get('rgb') if colour is not None else '-')
xfs = [(fills[int(xf.get('fillId', '0'))], xf.get('numFmtId', '0')) for xf in styles.find('m:cellXfs', ns)]
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for c in sheet.iter('{%s}c' % ns['m']):
    fill, fmt = xfs[int(c.get('s', '0'))]
    print(c.get('r'), fill, fmt)
)";
  const std::string listing = output_of("python3 -c " + shell_quote(SCRIPT) + " " + shell_quote(file.string()));
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    if (const auto space = line.find(' '); space != std::string::npos)
      out[line.substr(0, space)] = line.substr(space + 1);
    start = end + 1;
  }
  return out;
}

inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Runs LibreOffice headless with a profile of its own inside the folder, so tests running at once never share
// one.
inline void libreoffice(const std::filesystem::path& folder, const std::string& to, const std::filesystem::path& in) {
  output_of("soffice -env:UserInstallation=file://" + (folder / "profile").string() +
            " --headless --norestore --convert-to " + shell_quote(to) + " --outdir " + shell_quote(folder.string()) +
            " " + shell_quote(in.string()) + " 2>&1");
}

// A cell as LibreOffice shows it, and whether it was a text cell (quoted).
struct Shown {
  std::string text;
  bool quoted = false;
  bool operator==(const Shown&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Shown& cell) {
  return out << (cell.quoted ? "\"" + cell.text + "\"" : cell.text);
}

inline std::vector<std::vector<Shown>> parse_csv(const std::string& text) {
  std::vector<std::vector<Shown>> rows;
  std::vector<Shown> row;
  Shown cell;
  bool in_quotes = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell.text.push_back('"');
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        cell.text.push_back(c);
      }
    } else if (c == '"') {
      in_quotes = cell.quoted = any = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell = {};
    } else if (c == '\n') {
      row.push_back(std::move(cell));
      rows.push_back(std::move(row));
      row = {};
      cell = {};
      any = false;
    } else if (c != '\r') {
      cell.text.push_back(c);
      any = true;
    }
  }
  if (any || !row.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every sheet of the workbook by the name LibreOffice gives its CSV file ("{stem}-{sheet}.csv").
inline std::map<std::string, std::vector<std::vector<Shown>>> sheets_as_shown(const std::filesystem::path& folder,
                                                                              const std::filesystem::path& workbook) {
  libreoffice(folder, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,false,true,false,false,-1", workbook);
  std::map<std::string, std::vector<std::vector<Shown>>> sheets;
  const std::string prefix = workbook.stem().string() + "-";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || entry.path().extension() != ".csv") continue;
    std::string text;
    FILE* file = std::fopen(entry.path().c_str(), "rb");
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    sheets[entry.path().stem().string().substr(prefix.size())] = parse_csv(text);
  }
  return sheets;
}

}  // namespace zarnu::exports::test
