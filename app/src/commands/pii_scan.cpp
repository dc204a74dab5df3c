// The personal-data scan of the current tab's visible source columns: each column's kind from a sample of its
// values as loaded, a proposed mask mode, its mask in force and whether the organisation locks it; then one pass
// over the view's rows for columns whose names mark them as personal. The rows are read on a second connection
// registered as "scan", with the tabs mutex released.
#include <algorithm>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/pii_kinds.hpp"
#include "commands/pii_scan.hpp"
#include "commands/tabs.hpp"
#include "policy/policy.hpp"
#include "redact/findings.hpp"
#include "redact/in_force.hpp"
#include "redact/proposals.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {
namespace {

constexpr std::string_view SCAN_STOPPED = "the scan was stopped";

std::vector<replies::PiiOut> scanned(const std::vector<ColumnKind>& kinds, const state::View& view,
                                     const std::map<std::string, std::string>& masks) {
  std::vector<replies::PiiOut> out;
  for (const ColumnKind& c : kinds) {
    replies::PiiOut entry;
    entry.col = c.col;
    std::optional<std::string> word;
    if (c.kind) {
      word = std::string(redact::pii_word(*c.kind));
      entry.kind = word;
      entry.label = std::string(redact::pii_label(*c.kind));
    }
    entry.locked =
        policy::locks_column(c.col) || view.kind_locked.contains(c.col) || (word && policy::locks_kind(*word));
    entry.mode = entry.locked ? policy::mode() : std::string(redact::proposed_mode(c.kind));
    for (std::size_t i = 0; i < c.samples.size() && i < 2; ++i) entry.samples.push_back(c.samples[i]);
    if (auto it = masks.find(c.col); it != masks.end()) entry.masked = it->second;
    entry.shown = view::shown_as(c.col, view);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::vector<replies::ModeOut> mode_list() {
  std::vector<replies::ModeOut> modes;
  for (const redact::ModeChoice& choice : redact::MODE_MENU)
    modes.push_back({std::string(choice.mode), std::string(choice.label)});
  return modes;
}

Result<replies::RedactPlan> scan_pii(AppState& st) {
  auto scanned = scan_tab_pii(st);
  ZARNU_PROPAGATE(scanned);
  return std::move(scanned->plan);
}

Result<TabScan> scan_tab_pii(AppState& st) {
  std::unique_lock lock(st.mutex);
  std::optional<std::filesystem::path> source;
  std::string key;
  state::View view;
  std::vector<std::string> headers, cols;
  std::uint64_t rows = 0;
  std::optional<engine::Connection> con;
  std::uint64_t number = 0;
  {
    Tab& tab = st.tabs.cur();
    number = tab.number;
    const auto [loaded, loaded_rows] = ingest_done(tab);
    if (!loaded) return std::unexpected(replies::still_reading());
    rows = loaded_rows;
    if (auto settled = settle_kind_locks(tab, rows); !settled) return std::unexpected(replies::worded(settled.error()));
    view = tab.timeline.view();
    key = view::view_key(view);
    if (tab.leak_cache && tab.leak_cache->key == key && tab.scan_cache && tab.scan_cache->key == key)
      return TabScan{number, replies::RedactPlan{tab.scan_cache->columns, mode_list()}};
    if (!tab.conn) return std::unexpected(replies::open_first());
    source = tab.source;
    headers = tab.headers;
    // Formula columns and split parts are not columns of the file.
    for (std::string& col : view::visible_cols(headers, view))
      if (std::find(headers.begin(), headers.end(), col) != headers.end()) cols.push_back(std::move(col));
    auto shared_con = shared(tab);
    if (!shared_con) return std::unexpected(replies::worded(shared_con.error()));
    con = std::move(*shared_con);
  }
  lock.unlock();

  // By underlying name, as the view's SQL names its columns.
  const auto masks = redact::masks_in_force(view, redact::locked_by_policy(headers));
  CancelScope scope(st.cancels, "scan", *con);
  auto work = [&]() -> std::expected<std::vector<replies::PiiOut>, Failure> {
    ZARNU_PROPAGATE(scope.check());
    auto kinds = column_kinds_of(*con, cols, rows);
    ZARNU_PROPAGATE(kinds);
    std::vector<replies::PiiOut> list = scanned(*kinds, view, masks);
    auto sql = view::view_sql(headers, view);
    if (!sql) return std::unexpected(other_failure(sql.error()));
    ZARNU_PROPAGATE(scope.check());
    auto findings = redact::export_findings(*con, *sql, masks);
    ZARNU_PROPAGATE(findings);
    // A stop between the pass's two statements reaches neither; it still stops the scan.
    ZARNU_PROPAGATE(scope.check());
    for (const redact::Finding& finding : *findings) {
      if (finding.keeps) continue;
      for (replies::PiiOut& entry : list)
        if (entry.col == finding.column && !entry.kind) {
          entry.kind = "personal data";
          entry.label = "Potential personal data";
          entry.mode = "full";
        }
    }
    return list;
  };
  auto list = scope.settle(work(), *con);
  if (!list) {
    if (list.error().kind == Failure::Kind::cancelled)
      return std::unexpected(Failure{Failure::Kind::cancelled, std::string(SCAN_STOPPED)});
    return std::unexpected(list.error());
  }

  lock.lock();
  if (Tab* tab = st.tabs.find(number); tab && tab->source == source && view::view_key(tab->timeline.view()) == key)
    tab->scan_cache = PiiList{key, *list};
  return TabScan{number, replies::RedactPlan{std::move(*list), mode_list()}};
}

}  // namespace zarnu::commands
