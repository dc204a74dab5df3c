#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

// One sheet's content written by the tests' own writers in each workbook format: XLSX through the
// parts of support.hpp, ODS and XLSB as hand-built ZIP archives, XLS as a compound file holding
// one BIFF8 workbook stream.
namespace zarnu::xlsx::test {

struct Value {
  enum Kind { None, Number, Boolean, String, Date, Time, Error } kind = None;
  double number = 0;  // the number, the serial day of a date, 1 or 0 for a boolean
  std::string text;   // the string, or the error as a cell shows it ("#DIV/0!")
  static Value num(double v) { return {Number, v, ""}; }
  static Value yes_no(bool v) { return {Boolean, v ? 1.0 : 0.0, ""}; }
  static Value str(std::string v) { return {String, 0, std::move(v)}; }
  // A serial day with a date style; with a fraction, a date-time style.
  static Value date(double serial) { return {Date, serial, ""}; }
  // A fraction of a day with a time-of-day style.
  static Value time(double serial) { return {Time, serial, ""}; }
  static Value error(std::string v) { return {Error, 0, std::move(v)}; }
};

// Rows of cells from A1; None leaves a cell out.
using Grid = std::vector<std::vector<Value>>;

struct Sheet {
  std::string name;
  Grid rows;
};

void write_xlsx(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904 = false);
void write_ods(const std::filesystem::path& path, const std::vector<Sheet>& sheets);
void write_xlsb(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904 = false);
void write_xls(const std::filesystem::path& path, const std::vector<Sheet>& sheets, bool date1904 = false,
               bool password = false);

// The parts of an ODS around content.xml's <office:spreadsheet> content, mimetype stored first.
Parts ods_parts(const std::string& spreadsheet);

// The parts of an XLSB whose sheet part holds the given record bytes after its sheet-data record.
Parts xlsb_parts(const std::string& sheet_records);
// One binary record: its type and length as variable-length numbers, then the body.
std::string xlsb_record(std::uint32_t type, const std::string& body);

// A compound file holding the given bytes as its "Workbook" stream.
std::string compound_file(const std::string& stream);

}  // namespace zarnu::xlsx::test
