#include "xlsx/workbook.hpp"

#include "xlsx/limits.hpp"
#include "xlsx/workbook_path.hpp"

namespace zarnu::xlsx {

std::string no_such_sheet(std::string_view sheet) {
  return "the workbook has no sheet named \"" + std::string(sheet) + "\"";
}

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path) {
  auto format = format_of(path);
  if (format) {
    switch (*format) {
      case Format::Xlsx:
        return open_xlsx(path);
      case Format::Xlsb:
        return open_xlsb(path);
      case Format::Ods:
        return open_ods(path);
      case Format::Xls:
        return open_xls(path);
    }
  }
  // No fixed format: each reader in turn, the first that opens the file wins. A limit reached on
  // the way is final, since no other reader would read less.
  using Open = std::expected<std::unique_ptr<Workbook>, std::string> (*)(const std::filesystem::path&);
  for (Open open : {static_cast<Open>(open_xlsx), open_xlsb, open_ods, open_xls}) {
    auto workbook = open(path);
    if (workbook) return workbook;
    if (workbook.error() == EXPANDS_TOO_FAR || workbook.error() == SHEET_TOO_LARGE) return workbook;
  }
  return std::unexpected(std::string("the file is not a workbook of any kind this program reads"));
}

}  // namespace zarnu::xlsx
