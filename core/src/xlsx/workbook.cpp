#include "xlsx/workbook.hpp"

#include "xlsx/workbook_path.hpp"

namespace zarnu::xlsx {

std::string no_such_sheet(std::string_view sheet) {
  return "the workbook has no sheet named \"" + std::string(sheet) + "\"";
}

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(const std::filesystem::path& path) {
  auto format = format_of(path);
  if (!format || *format == Format::Xlsx) return open_xlsx(path);
  return std::unexpected(std::string("this kind of workbook cannot be read yet; save it as XLSX"));
}

}  // namespace zarnu::xlsx
