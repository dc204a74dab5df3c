#pragma once

// The privacy report: a short plain text of which scanned columns look like personal data and whether each is
// hidden. It names columns only, never a value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarnu::redact {

// One scanned column.
struct ReportItem {
  std::string column;
  std::optional<std::string> label;  // the kind's label; none when no kind was recognised
  std::optional<std::string> mode;   // the mode of the mask in force; none when it is not masked
};

// UTF-8 with line feeds only, the last line ended by one.
std::string privacy_report(const std::string& file_name, std::uint64_t rows, const std::string& scanned_at,
                           const std::string& version, const std::vector<ReportItem>& items);

}  // namespace zarnu::redact
