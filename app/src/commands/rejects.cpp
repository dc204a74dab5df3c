// The rejected lines of a loaded text file: one page of them, the plan for bringing chosen ones back, and
// bringing them back as steps, repaired automatically or as the user corrected one.
#include <algorithm>
#include <mutex>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "replies/reject_lines.hpp"
#include "replies/reject_row.hpp"
#include "commands/tabs.hpp"
#include "replies/wording.hpp"
#include "engine/rejects.hpp"
#include "query_guard/guard.hpp"
#include "query_guard/parser.hpp"
#include "text/propagate.hpp"
#include "view/repair.hpp"

namespace zarnu::commands {
namespace {

constexpr const char* TOO_MANY_EXTRA =
    "These lines hold too many extra values to bring back at once. Choose fewer lines, or bring them back without "
    "the extra values.";

// The tab's working connection once its file has loaded (which also settles its headers), or the refusal.
std::expected<engine::Connection*, Failure> loaded_connection(Tab& tab) {
  if (!tab.conn) return std::unexpected(replies::open_first());
  if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
  return &*tab.conn;
}

// Every step must pass the guard again when a saved session or recipe holding it is opened, so a step the guard
// would refuse is never recorded.
std::optional<std::string> unrecordable(const std::vector<state::Op>& ops) {
  for (const auto& op : ops) {
    const auto* add = op.get_if<state::Op::AddColumn>();
    if (!add) continue;
    if (add->expr.size() + std::string_view("SELECT ()").size() > query_guard::MAX_TEXT_BYTES) return TOO_MANY_EXTRA;
    if (auto refusal = query_guard::operation(op)) return refusal;
  }
  return std::nullopt;
}

}  // namespace

Result<replies::RejectsOut> rejects(std::uint64_t offset, std::size_t limit, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
  if (!tab.conn) return std::unexpected(replies::open_first());
  replies::RejectsOut out;
  out.total = engine::reject_count(*tab.conn);
  out.file = tab_name(tab);
  out.note = engine::rejects_note(*tab.conn);
  // A file without rejected lines may have no table of them at all.
  if (out.total == 0) return out;
  auto page = engine::rejects(*tab.conn, offset, std::clamp<std::size_t>(limit, 1, 500));
  if (!page) return std::unexpected(replies::err(page.error()));
  out.rows = replies::reject_rows(*page);
  return out;
}

Result<replies::RepairPlan> repair_plan(const std::vector<std::uint64_t>& lines, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  auto con = loaded_connection(tab);
  ZARNU_PROPAGATE(con);
  auto found = replies::reject_lines(**con, lines);
  ZARNU_PROPAGATE(found);
  return replies::plan_repair(tab.headers.size(), *found);
}

Result<std::uint32_t> recover_lines(const std::vector<std::uint64_t>& lines, bool keep_extra, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  auto con = loaded_connection(tab);
  ZARNU_PROPAGATE(con);
  auto found = replies::reject_lines(**con, lines);
  ZARNU_PROPAGATE(found);
  if (found->empty()) return std::unexpected(std::string("Those lines are no longer among the skipped lines."));

  const std::vector<std::string> headers = tab.headers;
  const state::View view = tab.timeline.view();
  // A computed column of the same name would be replaced, and an earlier recovery's values with it.
  std::vector<std::string> computed;
  for (const auto& column : view.added) computed.push_back(column.name);
  auto ops = view::repair_ops(headers, *found, keep_extra, view.new_rows.size(), computed);
  if (auto refusal = unrecordable(ops)) return std::unexpected(refused(std::move(*refusal)));

  const auto started = Clock::now();
  std::uint32_t last = tab.timeline.current;
  for (auto& op : ops) {
    // A refusal ends the recovery; the steps recorded before it stay.
    auto id = record(tab, std::move(op));
    if (!id) return id;
    last = *id;
  }
  step_started(tab, last, started);
  return last;
}

Result<std::uint32_t> recover_edited(std::uint64_t line, const std::vector<std::string>& values, AppState& st) {
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  auto con = loaded_connection(tab);
  ZARNU_PROPAGATE(con);
  std::vector<std::string> row = values;
  row.resize(tab.headers.size());
  auto id = record(tab, state::Op{state::Op::AddRows{{std::move(row)}, {line}, std::nullopt}});
  if (id) step_started(tab, *id, started);
  return id;
}

}  // namespace zarnu::commands
