// Exports of the view as several files: split by a column's values into a folder, or in pieces of a number of
// rows. Each checks the tab and the leak guard under the tabs mutex, copies the view and a second connection,
// and writes with the mutex released.
#include <algorithm>
#include <mutex>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/leaks.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "exports/copy_output.hpp"
#include "exports/split_export.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

// What the writing needs of the tab, copied under the tabs mutex.
struct Copied {
  engine::Connection con;
  std::vector<std::string> cols;
  state::View view;
};

// The tab's load, the leak guard and the second connection, in that order. `lock` holds the tabs mutex.
std::expected<Copied, Failure> checked_copy(AppState& st, std::unique_lock<std::mutex>& lock, bool confirmed,
                                            const std::filesystem::path* destination) {
  const std::uint64_t number = st.tabs.cur().number;
  if (!ingest_done(st.tabs.cur()).first) return std::unexpected(replies::still_reading());
  ZARNU_PROPAGATE(refuse_to_leak(st, lock, number, confirmed));
  // The guard read the rows with the mutex released: a tab opened meanwhile may read the destination.
  if (destination) ZARNU_PROPAGATE(not_an_open_source(*destination, st.tabs));
  Tab* tab = st.tabs.find(number);
  if (!tab) return std::unexpected(replies::open_first());
  auto con = shared(*tab);
  if (!con) return std::unexpected(replies::worded(con.error()));
  return Copied{std::move(*con), tab->headers, tab->timeline.view()};
}

}  // namespace

Result<std::vector<replies::SplitPart>> export_split_by(const std::string& col, const std::string& dir,
                                                        const std::optional<std::string>& ext,
                                                        const std::optional<bool>& confirmed, AppState& st,
                                                        const FolderCheck& may_write_into) {
  std::optional<Copied> copied;
  {
    std::unique_lock lock(st.mutex);
    auto made = checked_copy(st, lock, confirmed.value_or(false), nullptr);
    ZARNU_PROPAGATE(made);
    copied.emplace(std::move(*made));
  }
  if (std::find(copied->cols.begin(), copied->cols.end(), col) == copied->cols.end())
    return std::unexpected(refused("There is no column called " + col + "."));
  ZARNU_PROPAGATE(may_write_into(dir));
  auto parts = exports::export_split_by(copied->con, copied->cols, copied->view, col, std::filesystem::path(dir),
                                        ext.value_or("csv"));
  if (!parts) return std::unexpected(replies::worded(parts.error()));
  std::vector<replies::SplitPart> out;
  out.reserve(parts->size());
  for (auto& part : *parts) out.push_back({std::move(part.value), replies::path_str(part.path), part.rows});
  return out;
}

Result<std::vector<std::string>> export_csv_chunked(std::uint64_t chunk_size, const std::string& dest,
                                                    const std::optional<bool>& confirmed, AppState& st) {
  const std::filesystem::path path(dest);
  if (exports::workbook_name(path))
    return std::unexpected(refused(std::string(exports::WORKBOOKS_ONLY_FROM_EXPORT)));
  std::optional<Copied> copied;
  {
    std::unique_lock lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    auto made = checked_copy(st, lock, confirmed.value_or(false), &path);
    ZARNU_PROPAGATE(made);
    copied.emplace(std::move(*made));
  }
  CancelScope scope(st.cancels, "export", copied->con);
  auto written = exports::export_csv_split(copied->con, copied->cols, copied->view, path, chunk_size,
                                           scope.flag().get());
  auto settled = scope.settle(std::move(written), copied->con);
  ZARNU_PROPAGATE(settled);
  std::vector<std::string> out;
  out.reserve(settled->size());
  for (const auto& p : *settled) out.push_back(replies::path_str(p));
  return out;
}

}  // namespace zarnu::commands
