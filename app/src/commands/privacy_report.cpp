// The privacy report of the current tab: its scan, then the destination checked and the tab's facts taken under
// the tabs mutex, then the text written with the mutex released. The report keeps to the tab it scanned.
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "commands/pii_scan.hpp"
#include "commands/tabs.hpp"
#include "commands/work_record.hpp"
#include "outputs/export_output.hpp"
#include "redact/privacy_report.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

Done export_privacy_report(const std::string& dest, const std::string& version, const WriteCheck& may_write,
                           AppState& st) {
  auto scanned = scan_tab_pii(st);
  ZARNU_PROPAGATE(scanned);
  const std::filesystem::path path(dest);
  std::optional<engine::Connection> con;
  std::string file, zone_name;
  std::uint64_t rows = 0;
  {
    std::lock_guard lock(st.mutex);
    ZARNU_PROPAGATE(may_write(dest));
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    Tab* tab = st.tabs.find(scanned->tab);
    if (!tab) return std::unexpected(replies::open_first());
    const auto [loaded, loaded_rows] = ingest_done(*tab);
    if (!loaded) return std::unexpected(replies::still_reading());
    rows = loaded_rows;
    auto second = shared(*tab);
    if (!second) return std::unexpected(replies::worded(second.error()));
    con.emplace(std::move(*second));
    file = named_file(*tab);
    zone_name = zone(*con);
  }
  const auto now = when(*con, {state::now_secs()}, zone_name);
  const std::string scanned_at = now.empty() ? std::string() : now.front().first;
  std::vector<redact::ReportItem> items;
  for (const replies::PiiOut& column : scanned->plan.columns)
    items.push_back({column.col, column.kind ? std::optional(column.label) : std::nullopt, column.masked});
  const std::string text = redact::privacy_report(file, rows, scanned_at, version, items);
  if (auto written = outputs::write_export(path, text); !written)
    return std::unexpected(replies::worded(Failure(written.error())));
  return {};
}

}  // namespace zarnu::commands
