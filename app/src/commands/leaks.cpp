/*
 * Decides whether an export of a tab's view may go ahead, by collecting the columns that still
 * show personal data under the masks in force. Both entry points go through leaking, which answers
 * from the tab's cache or scans the rows with the mutex released. A tab is therefore carried by
 * number and looked up again after each scan. The key in leaks_shown ties the steps together:
 * export_leaks or a refusal sets it, and a confirmed export passes without a new scan only while
 * the view still has that key.
 */
#include "commands/leaks.hpp"

#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/pii_kinds.hpp"
#include "commands/tabs.hpp"
#include "redact/findings.hpp"
#include "redact/in_force.hpp"
#include "settings/settings.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {
namespace {

// Doubles as a marker: refuse_to_leak compares an entry's kind with it to leave partly masked
// columns out of the refusal.
constexpr std::string_view PARTIAL = "partial mask";

Failure check_failed() {
  return Failure{Failure::Kind::other, std::string(PRIVACY_CHECK_FAILED)};
}

// The tab's view key with its kind locks decided; the tab must have loaded.
std::expected<std::string, Failure> current_key(Tab& tab) {
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  if (!settle_kind_locks(tab, rows)) return std::unexpected(check_failed());
  return view::view_key(tab.timeline.view());
}

// A finding with keeps set comes from a mask that leaves part of the value readable; one without
// it is reported as plain personal data. The column stays the underlying name, while shown carries
// the name the grid displays.
replies::PiiOut entry_of(const redact::Finding& finding, const std::map<std::string, std::string>& masks,
                         const state::View& view) {
  replies::PiiOut out;
  out.col = finding.column;
  out.mode = "full";
  out.shown = view::shown_as(finding.column, view);
  if (finding.keeps) {
    out.kind = std::string(PARTIAL);
    out.label = "Partially masked, keeps " + *finding.keeps;
    if (auto it = masks.find(finding.column); it != masks.end()) out.masked = it->second;
  } else {
    out.kind = "personal data";
    out.label = "Potential personal data";
  }
  return out;
}

}  // namespace

std::expected<Leaks, Failure> leaking(AppState& st, std::unique_lock<std::mutex>& lock, std::uint64_t number) {
  Tab* tab = st.tabs.find(number);
  if (!tab) return std::unexpected(replies::open_first());
  auto key = current_key(*tab);
  ZARNU_PROPAGATE(key);
  // A hit returns without unlocking, so the caller's tab pointer is still good in that case only.
  if (tab->leak_cache && tab->leak_cache->key == *key) {
    // The key leaves renames out: the names the grid shows now are taken afresh.
    Leaks cached{*key, tab->leak_cache->columns};
    const state::View view = tab->timeline.view();
    for (replies::PiiOut& entry : cached.columns) entry.shown = view::shown_as(entry.col, view);
    return cached;
  }
  if (!tab->conn) return std::unexpected(replies::open_first());

  const state::View view = tab->timeline.view();
  // By underlying name, as the row SQL names its columns: a rename cannot point a mask at another column.
  const auto masks = redact::masks_in_force(view, redact::locked_by_policy(tab->headers));
  // Every source column, hidden ones too: what an export writes is a part of these.
  auto sql = view::rows_sql_with(tab->headers, view, {});
  if (!sql) return std::unexpected(check_failed());
  auto con = shared(*tab);
  if (!con) return std::unexpected(check_failed());

  // From here the tab may be closed or changed by another command, so the scan uses only the
  // copied view, masks and SQL and its own connection.
  lock.unlock();
  // Starts as cancelled, so a cancel seen by the check before the scan is settled as one.
  std::expected<std::vector<redact::Finding>, Failure> findings = std::unexpected(cancelled_failure());
  CancelScope scope(st.cancels, "export", *con);
  if (scope.check()) findings = redact::export_findings(*con, *sql, masks);
  auto settled = scope.settle(std::move(findings), *con);
  lock.lock();
  // A cancel keeps its own wording; any other error becomes the general sentence. Either way the
  // caller gets a failure, never an empty list that would read as nothing found.
  if (!settled)
    return std::unexpected(settled.error().kind == Failure::Kind::cancelled ? settled.error() : check_failed());

  Leaks out{std::move(*key), {}};
  for (const redact::Finding& finding : *settled) out.columns.push_back(entry_of(finding, masks, view));
  tab = st.tabs.find(number);
  if (tab && view::view_key(tab->timeline.view()) == out.key)
    tab->leak_cache = PiiList{out.key, out.columns};
  return out;
}

std::expected<void, Failure> refuse_to_leak(AppState& st, std::unique_lock<std::mutex>& lock, std::uint64_t number,
                                            bool confirmed) {
  Tab* tab = st.tabs.find(number);
  if (!tab) return std::unexpected(replies::open_first());
  auto key = current_key(*tab);
  ZARNU_PROPAGATE(key);
  // Tested before the setting and the scan: a confirmation for an older key falls through and is
  // checked like a first request.
  if (confirmed && tab->leaks_shown == *key) return {};
  if (!settings::current().warn_before_export) return {};

  // A step recorded while the rows were read moves the key: the view to be exported is checked again.
  Leaks leaks;
  // If the key was A when the scan began and is B afterwards, the list for A is dropped and the
  // next turn scans B. The mutex stays held from the matching comparison to the return, so tab is
  // still valid below.
  for (;;) {
    auto found = leaking(st, lock, number);
    ZARNU_PROPAGATE(found);
    tab = st.tabs.find(number);
    if (!tab) return std::unexpected(replies::open_first());
    auto now = current_key(*tab);
    ZARNU_PROPAGATE(now);
    if (*now == found->key) {
      leaks = std::move(*found);
      break;
    }
  }

  std::string names;
  for (const replies::PiiOut& entry : leaks.columns) {
    if (entry.kind == PARTIAL) continue;
    if (!names.empty()) names += ", ";
    names += entry.shown;
  }
  // Partly masked columns alone do not stop an export.
  if (names.empty()) return {};
  // Recorded with the refusal, so repeating the request with confirmed set passes for this same
  // view.
  tab->leaks_shown = leaks.key;
  return std::unexpected(refused("This export still has personal data in it: " + names +
                                 ". Mask those columns first, or export again and choose to include them."));
}

Result<std::vector<replies::PiiOut>> export_leaks(AppState& st) {
  if (!settings::current().warn_before_export) return std::vector<replies::PiiOut>{};
  std::unique_lock lock(st.mutex);
  const std::uint64_t number = st.tabs.cur().number;
  auto leaks = leaking(st, lock, number);
  ZARNU_PROPAGATE(leaks);
  // The key stored is the list's own, so a view changed during the scan does not count as shown.
  if (Tab* tab = st.tabs.find(number)) tab->leaks_shown = leaks->key;
  return std::move(leaks->columns);
}

}  // namespace zarnu::commands
