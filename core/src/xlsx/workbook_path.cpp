/*
 * Sorts paths into workbook formats by file name alone, without opening the file; both public
 * checks compare the same lower-cased extension.
 */
#include "xlsx/workbook_path.hpp"

#include <string>

namespace zarnu::xlsx {
namespace {

std::string extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // ".xlsx" alone gives no extension, while "a.b.XLSX" gives "xlsx".
  if (dot == std::string::npos || dot == 0) return "";
  std::string out = name.substr(dot + 1);
  // Only ASCII letters change, so the result does not depend on the locale.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_xlsx(const std::filesystem::path& path) {
  const std::string ext = extension(path);
  return ext == "xlsx" || ext == "xlsm" || ext == "xlsb" || ext == "xls" || ext == "ods" || ext == "xlx";
}

std::optional<Format> format_of(const std::filesystem::path& path) {
  const std::string ext = extension(path);
  // Each extension matched here also passes is_xlsx; a new one belongs in both lists.
  if (ext == "xlsx" || ext == "xlsm") return Format::Xlsx;
  if (ext == "xlsb") return Format::Xlsb;
  if (ext == "xls") return Format::Xls;
  if (ext == "ods") return Format::Ods;
  return std::nullopt;
}

}  // namespace zarnu::xlsx
