// Bates numbering: a computed column in front of all others whose number is made from each row's row id, so it
// stays with its row through sorting, filtering and export.
#include <mutex>
#include <utility>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "compliance/bates.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {
namespace {

// The largest row id the tab's rows have: a user's added rows count from ADDED_ROW_BASE, the file's from 0. It
// bounds every row the column can number, whatever a later filter or undo shows.
std::optional<std::uint64_t> largest_rid(std::uint64_t loaded, const state::View& view) {
  if (!view.new_rows.empty()) return state::ADDED_ROW_BASE + view.new_rows.size() - 1;
  if (loaded > 0) return loaded - 1;
  return std::nullopt;
}

}  // namespace

Result<std::uint32_t> apply_bates(const std::string& prefix, std::uint64_t start, std::uint32_t digits,
                                  const std::string& suffix, const std::string& col_name, AppState& st) {
  if (auto refusal = compliance::validate_bates_params(prefix, start, digits))
    return std::unexpected(refused(std::move(*refusal)));
  std::string name(text::trim_space(col_name));
  if (name.empty()) name = compliance::BATES_DEFAULT_NAME;

  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  if (auto refusal = compliance::validate_bates_params(prefix, start, digits, largest_rid(rows, tab.timeline.view())))
    return std::unexpected(refused(std::move(*refusal)));
  return add_column(tab, std::move(name), compliance::bates_sql(prefix, start, digits, suffix), 0);
}

}  // namespace zarnu::commands
