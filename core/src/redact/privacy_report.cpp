/*
 * Builds the report text in one pass from top to bottom: a header, the recognised columns, then a
 * fixed closing note. Whether a column is listed depends on its label alone; its mode only chooses
 * the wording.
 */
#include "redact/privacy_report.hpp"

#include <algorithm>

namespace zarnu::redact {

std::string privacy_report(const std::string& file_name, std::uint64_t rows, const std::string& scanned_at,
                           const std::string& version, const std::vector<ReportItem>& items) {
  std::string out = "Privacy scan\n\n";
  out += "File: " + file_name + "\n";
  out += "Rows: " + std::to_string(rows) + "\n";
  out += "Scanned: " + scanned_at + "\n";
  out += "Zarnu version: " + version + "\n";
  out += "Columns: " + std::to_string(items.size()) + "\n\n";
  // Counted ahead of the loop because the summary line comes before the list. An empty scan counts
  // zero and takes the "no personal data" branch.
  const auto labelled = std::count_if(items.begin(), items.end(), [](const ReportItem& i) { return i.label.has_value(); });
  if (labelled == 0) {
    out += "No personal data was recognised in this file.\n";
  } else {
    out += std::to_string(labelled) + " of " + std::to_string(items.size()) + " columns look like personal data:\n\n";
    // Columns without a label are passed over even when masked.
    for (const ReportItem& item : items)
      if (item.label)
        out += "  " + item.column + " is " + *item.label + " and is " +
               (item.mode ? "hidden using " + *item.mode : std::string("not hidden")) + "\n";
  }
  out += "\nThis report lists column names only. No values from the file are in it.\n";
  out += "It says what Zarnu recognised, which is not a guarantee that nothing else is personal.\n";
  return out;
}

}  // namespace zarnu::redact
