// Grid positions read through the current view, and the row commands that work on them.
#include "commands/relation.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/tabs.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"
#include "view/projection.hpp"

namespace zarnu::commands {

std::expected<std::vector<state::RowId>, Failure> rids_at(engine::Connection& con, const Relation& relation,
                                                              std::uint64_t start, std::uint64_t count,
                                                              std::uint64_t rows) {
  if (start >= rows) return std::vector<state::RowId>{};
  // The check above keeps rows - start from wrapping, and taking the minimum before adding keeps a
  // huge count from overflowing. With start 95, count 10 and rows 100, end is 100 and five ids
  // come back.
  const std::uint64_t end = start + std::min(count, rows - start);
  std::vector<state::RowId> out;
  if (relation.order != "__pos") {
    // Source order with no row taken out: the position is the row id.
    out.reserve(end - start);
    for (std::uint64_t p = start; p < end; ++p) out.push_back(p);
    return out;
  }
  // The range is half open, matching the loop above, and the explicit order is needed because SQL
  // promises none without it.
  auto found = con.query("SELECT __rid FROM " + relation.sql + " WHERE __pos >= " + std::to_string(start) +
                         " AND __pos < " + std::to_string(end) + " ORDER BY __pos");
  if (!found) return std::unexpected(replies::err(found.error()));
  out.reserve(found->size());
  for (const auto& row : found->cells) {
    state::RowId rid = 0;
    // A missing or null cell becomes empty text, which from_chars rejects, so it ends in the error
    // below and not as row id 0.
    const std::string& text = row.empty() || !row[0] ? std::string() : *row[0];
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), rid);
    // The pointer test refuses text with anything after the digits: "12x" parses as 12 but stops
    // short of the end.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::unexpected(replies::err("bad row id: " + text));
    out.push_back(rid);
  }
  return out;
}

// Takes the build's own mutex while the caller holds the tabs mutex, so code needing both must
// keep that order. A build that is not ready counts as 0 rows, which puts every position past the
// end for rids_at.
std::uint64_t rows_of(Tab& tab, const Relation& relation, std::uint64_t loaded) {
  if (relation.order != "__pos") return loaded;
  std::lock_guard slot(tab.mat->mutex);
  if (auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state)) return ready->rows;
  return 0;
}

Result<std::uint32_t> insert_row(std::optional<std::uint64_t> at, bool below, AppState& st) {
  // Read before waiting for the mutex, so the start handed to step_started comes before any such
  // wait.
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  std::optional<state::RowId> before;
  // Below the largest position, adding one would wrap to 0 and pick the top row; that case skips
  // the lookup and leaves the new row without an anchor.
  if (at && !(below && *at == UINT64_MAX)) {
    // Bounded by the view's own count: the one status last reported may be missing or another view's.
    const std::uint64_t p = below ? *at + 1 : *at;
    auto relation = view_relation(tab);
    ZARNU_PROPAGATE(relation);
    if (!tab.conn) return std::unexpected(replies::open_first());
    const std::uint64_t count = rows_of(tab, *relation, rows);
    // The new row is anchored to the row it goes before: below position 4 looks up position 5.
    // Below the last row there is none, so the anchor stays empty.
    if (p < count) {
      auto rid = rids_at(*tab.conn, *relation, p, 1, count);
      ZARNU_PROPAGATE(rid);
      if (!rid->empty()) before = rid->front();
    }
  }
  // One empty value for each header, so the row is as wide as the loaded file.
  state::Op op{state::Op::AddRows{{std::vector<std::string>(tab.headers.size())}, {}, before}};
  auto id = record(tab, std::move(op));
  if (id) step_started(tab, *id, started);
  return id;
}

Result<std::uint32_t> delete_rows_at(std::uint64_t start, std::uint64_t count, AppState& st) {
  if (count == 0) return std::unexpected(std::string("Select some rows first."));
  const auto started = Clock::now();
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  auto relation = view_relation(tab);
  ZARNU_PROPAGATE(relation);
  if (!tab.conn) return std::unexpected(replies::open_first());
  // The step records row ids because a position holds just for the view it was read from. A
  // selection running past the end is cut to the rows that exist.
  auto rids = rids_at(*tab.conn, *relation, start, count, rows_of(tab, *relation, rows));
  ZARNU_PROPAGATE(rids);
  // Reached when the start is at or past the view's count, including a count of 0 from a build
  // that is not ready; no step is recorded then.
  if (rids->empty()) return std::unexpected(std::string("Those rows are not in the current view."));
  auto id = record(tab, state::Op{state::Op::DeleteRows{std::move(*rids)}});
  if (id) step_started(tab, *id, started);
  return id;
}

}  // namespace zarnu::commands
