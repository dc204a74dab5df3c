#include <gtest/gtest.h>

#include "formats.hpp"
#include "xlsx/limits.hpp"
#include "xlsx/preflight.hpp"
#include "xlsx/staging.hpp"

namespace zarnu::xlsx {
namespace {

using test::Value;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

struct Outcome {
  std::expected<Staged, std::string> staged;
  std::filesystem::path file;
};

Outcome stage(const std::filesystem::path& workbook, const std::string& sheet = "Sheet1") {
  Outcome out{std::unexpected(std::string()), {}};
  auto path = private_staging();
  EXPECT_TRUE(path) << path.error();
  if (!path) return out;
  out.file = *path;
  out.staged = to_private_store(workbook, sheet, out.file);
  return out;
}

enum class Kind { Xlsx, Ods, Xlsb, Xls };
const std::pair<Kind, const char*> KINDS[] = {
    {Kind::Xlsx, "xlsx"}, {Kind::Ods, "ods"}, {Kind::Xlsb, "xlsb"}, {Kind::Xls, "xls"}};

void write(Kind kind, const std::filesystem::path& path, const std::vector<test::Sheet>& sheets,
           bool date1904 = false) {
  switch (kind) {
    case Kind::Xlsx:
      return test::write_xlsx(path, sheets, date1904);
    case Kind::Ods:
      return test::write_ods(path, sheets);
    case Kind::Xlsb:
      return test::write_xlsb(path, sheets, date1904);
    case Kind::Xls:
      return test::write_xls(path, sheets, date1904);
  }
}

const test::Grid SAMPLE = {
    {Value::str("id"), Value::str("amount"), Value::str("day"), Value::str("at"), Value::str("paid"),
     Value::str("name"), Value::str("err")},
    {Value::num(1), Value::num(2.5), Value::date(45000), Value::date(45000.5), Value::yes_no(true), Value::str("alpha"),
     Value::error("#DIV/0!")},
    {Value::num(-2), Value::num(3), Value::date(45001), Value::date(45001.25), Value::yes_no(false),
     Value::str("Zoë & co"), Value::error("#N/A")},
    {},
    {Value::num(4), {}, Value::date(60.0 + 1), {}, {}, Value::str(" "), {}},
};

TEST(Formats, OneSheetStagesAlikeInEveryFormat) {
  for (const auto& [kind, ext] : KINDS) {
    SCOPED_TRACE(ext);
    auto path = test::source(std::string("same.") + ext);
    write(kind, path, {{"Other", {{Value::str("x")}}}, {"Sheet1", SAMPLE}});
    auto names = sheets(path);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, (Names{"Other", "Sheet1"}));
    auto out = stage(path);
    ASSERT_TRUE(out.staged) << out.staged.error();
    EXPECT_EQ(out.staged->rows, 4u);
    EXPECT_EQ(out.staged->columns, (Names{"id", "amount", "day", "at", "paid", "name", "err"}));
    Rows rows = {{"1", "2.5", "2023-03-15", "2023-03-15 12:00:00", "true", "alpha", "#Div0"},
                 {"-2", "3.0", "2023-03-16", "2023-03-16 06:00:00", "false", "Zoë & co", "#NA"},
                 {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
                 {"4", "NULL", "1900-03-01", "NULL", "NULL", " ", "NULL"}};
    Names types = {"BIGINT", "DOUBLE", "DATE", "TIMESTAMP", "BOOLEAN", "VARCHAR", "VARCHAR"};
    if (kind == Kind::Xls) {
      // FreeXL gives booleans and errors alike as whole numbers: true 1, false 0, any error 1.
      types[4] = types[6] = "BIGINT";
      rows[0][4] = rows[0][6] = rows[1][6] = "1";
      rows[1][4] = "0";
    }
    EXPECT_EQ(test::parquet_types(out.file), types);
    EXPECT_EQ(test::parquet_rows(out.file), rows);
  }
}

}  // namespace
}  // namespace zarnu::xlsx
