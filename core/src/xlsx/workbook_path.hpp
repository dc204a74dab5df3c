#pragma once

#include <filesystem>
#include <optional>

namespace zarnu::xlsx {

enum class Format { Xlsx, Xlsb, Xls, Ods };

// Whether the path's extension (after the last dot of the file name, not a leading one), in
// any letter case, is one of xlsx, xlsm, xlsb, xls, ods or xlx.
bool is_xlsx(const std::filesystem::path& path);

// The one format a workbook path is read as; nothing for "xlx" and other names, which try each.
std::optional<Format> format_of(const std::filesystem::path& path);

}  // namespace zarnu::xlsx
