#include "xlsx/number_format.hpp"

namespace zarnu::xlsx {

bool builtin_date_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
         (id >= 71 && id <= 81);
}

bool date_format_code(std::string_view code) {
  // Only the first section decides; the others are for negative numbers, zero and text.
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') return false;
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty()) {
        const char first = static_cast<char>(inside[0] | 0x20);
        if ((first == 'h' || first == 'm' || first == 's') &&
            inside.find_first_not_of(inside[0]) == std::string_view::npos)
          return true;
      }
      i = close;
    } else {
      const char lower = static_cast<char>(c | 0x20);
      if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') return true;
    }
  }
  return false;
}

}  // namespace zarnu::xlsx
