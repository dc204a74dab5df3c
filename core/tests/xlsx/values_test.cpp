/*
 * Checks, table by table, the rules that judge a path, turn a cell into text, choose a column's
 * kind and type, build header names and recognise date formats. No workbook or database is opened:
 * inputs stand beside their expected results. A kind is found for a single cell and then merged
 * down a column, starting from Empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xlsx/cell.hpp"
#include "xlsx/column_kind.hpp"
#include "xlsx/header_names.hpp"
#include "xlsx/number_format.hpp"
#include "xlsx/workbook_path.hpp"

namespace zarnu::xlsx {
namespace {

TEST(WorkbookPath, ExtensionsInAnyCaseAfterTheLastDot) {
  // Only the last path component counts, and a leading dot alone makes no extension, so dir.xlsx/a
  // and .xlsx both fail.
  const std::pair<const char*, bool> cases[] = {
      {"Report.XLSX", true}, {"a.xlx", true},  {"b.xlsm", true},        {"c.Xlsb", true}, {"d.xls", true},
      {"e.ods", true},       {"a.csv", false}, {"xlsx", false},         {".xlsx", false}, {"a.xlsx.bak", false},
      {"dir.xlsx/a", false}, {"a.", false},    {"/x/y/book.xlsm", true}};
  for (const auto& [path, workbook] : cases) EXPECT_EQ(is_xlsx(path), workbook) << path;
  EXPECT_EQ(format_of("a.XLSM"), Format::Xlsx);
  // is_xlsx() accepts xlx in the table above, yet format_of() has no format for it.
  EXPECT_EQ(format_of("a.xlx"), std::nullopt);
}

TEST(CellText, EveryKindOfValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Whole doubles lose the decimal point, minus zero loses its sign, and large or small numbers
  // are written out without an exponent.
  const std::pair<Cell, std::string> cases[] = {
      {Empty{}, ""},
      {std::int64_t{-42}, "-42"},
      {std::int64_t{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {3.0, "3"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {true, "true"},
      {false, "false"},
      {Text{"  a b "}, "  a b "},
      {IsoDateTime{"2024-02-29T10:00:00"}, "2024-02-29T10:00:00"},
      {IsoDuration{"PT1H30M"}, "PT1H30M"},
      {ErrorName::Div0, "#Div0"},
      {ErrorName::NA, "#NA"},
      {ErrorName::GettingData, "#GettingData"},
      {ErrorName::Value, "#Value"},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(text(cell), expected) << expected;
}

TEST(CellText, SerialDatesInBothSystems) {
  // The two systems are 1462 days apart: 45000 and 43538 give the same day. Serials without a
  // date, such as 60, -1 and 2958466, one day past 9999-12-31, keep their number as text.
  const std::tuple<double, bool, std::string> cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "60"},  // the 29 February 1900 that never was
      {61, false, "1900-03-01"},
      {45000, false, "2023-03-15"},
      {45000.5, false, "2023-03-15 12:00:00"},
      {45000.999999999, false, "2023-03-16"},  // rounds up to the next midnight
      {0.75, false, "1899-12-31 18:00:00"},
      {0, true, "1904-01-01"},
      {43538, true, "2023-03-15"},
      {-1, false, "-1"},
      {2958465, false, "9999-12-31"},
      {2958466, false, "2958466"},
  };
  for (const auto& [days, date1904, expected] : cases) EXPECT_EQ(text(Serial{days, date1904}), expected) << days;
}

TEST(ColumnKind, CellsAndTheirMerge) {
  using K = ColumnKind;
  // A fraction makes a serial a DateTime, while in ISO text a time part is enough, even at
  // midnight.
  EXPECT_EQ(cell_kind(Serial{45000, false}), K::Date);
  EXPECT_EQ(cell_kind(Serial{45000.25, false}), K::DateTime);
  EXPECT_EQ(cell_kind(Serial{60, false}), K::Text);
  EXPECT_EQ(cell_kind(IsoDateTime{"2024-01-02"}), K::Date);
  EXPECT_EQ(cell_kind(IsoDateTime{"2024-01-02T00:00"}), K::DateTime);
  EXPECT_EQ(cell_kind(IsoDuration{"P1D"}), K::Text);
  EXPECT_EQ(cell_kind(ErrorName::Ref), K::Text);
  EXPECT_EQ(cell_kind(Text{""}), K::Text);

  // Empty is the neutral start, so blank cells leave a kind as it is. Once a column is Text, later
  // numbers do not bring it back.
  auto fold = [](std::initializer_list<K> cells) {
    K kind = K::Empty;
    for (K cell : cells) kind = merge(kind, cell);
    return kind;
  };
  EXPECT_EQ(fold({K::Whole, K::Decimal, K::Empty}), K::Decimal);
  EXPECT_EQ(fold({K::Decimal, K::Whole}), K::Decimal);
  EXPECT_EQ(fold({K::Whole, K::Text}), K::Text);
  EXPECT_EQ(fold({K::Date, K::DateTime}), K::DateTime);
  EXPECT_EQ(fold({K::Boolean, K::Whole}), K::Text);
  EXPECT_EQ(fold({K::Text, K::Whole, K::Whole}), K::Text);
  EXPECT_EQ(fold({K::Date, K::Whole}), K::Text);
  EXPECT_EQ(fold({}), K::Empty);
  EXPECT_EQ(table_type(K::Empty), "VARCHAR");
  EXPECT_EQ(table_type(K::DateTime), "TIMESTAMP");
}

TEST(HeaderNames, TrimmedBlankAndRepeatedNames) {
  using Names = std::vector<std::string>;
  // Suffixed names are tested against those already given: in a, a, a 2 the second a takes "a 2",
  // so the third becomes "a 2 2". Case is ignored for ASCII letters, while the accented pair in
  // the last case counts as different.
  const std::pair<Names, Names> cases[] = {
      {{"Amount", "", "Amount", " Amount "}, {"Amount", "column 2", "Amount 2", "Amount 3"}},
      {{"Name", "Name"}, {"Name", "Name 2"}},
      {{"a", "b", "c", "d", "\u00a0\u3000"}, {"a", "b", "c", "d", "column 5"}},
      {{"2024"}, {"2024"}},
      // Names the engine takes for one become distinct.
      {{"Amount", "amount"}, {"Amount", "amount 2"}},
      {{"a", "a", "a 2"}, {"a", "a 2", "a 2 2"}},
      {{"column 2", ""}, {"column 2", "column 2 2"}},
      {{"\u00c4", "\u00e4"}, {"\u00c4", "\u00e4"}},
  };
  for (const auto& [headers, names] : cases) EXPECT_EQ(header_names(headers), names) << headers[0];
}

TEST(NumberFormat, DateCodesAndBuiltInIds) {
  // Letters in quotes, after a backslash, in a colour or in an exponent do not make a date, while
  // [h] does. A date in the second section does not count, so 0;[Red]yyyy is no date.
  const std::pair<const char*, bool> codes[] = {
      {"yyyy-mm-dd", true},   {"d/m/yy h:mm", true}, {"[h]:mm:ss", true}, {"mmm yyyy", true},
      {"hh:mm AM/PM", true},  {"General", false},    {"0.00", false},     {"#,##0.00 \"days\"", false},
      {"[Red]0.00", false},   {"0.00E+00", false},   {"\\d0", false},     {"[$-409]dddd", true},
      {"0;[Red]yyyy", false}, {"@", false},
  };
  for (const auto& [code, date] : codes) EXPECT_EQ(date_format_code(code), date) << code;
  // The samples include both ends of the built-in date ranges 14 to 22 and 45 to 47.
  for (std::uint32_t id : {14u, 15u, 22u, 45u, 47u}) EXPECT_TRUE(builtin_date_format(id)) << id;
  for (std::uint32_t id : {0u, 1u, 4u, 10u, 49u}) EXPECT_FALSE(builtin_date_format(id)) << id;
}

}  // namespace
}  // namespace zarnu::xlsx
