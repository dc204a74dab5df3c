// Workbook sheets as tabs, and files handed over by the system.
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "engine/source_identity.hpp"
#include "engine/source_mark.hpp"
#include "files/local_path.hpp"
#include "text/propagate.hpp"
#include "xlsx/preflight.hpp"
#include "xlsx/staging.hpp"
#include "xlsx/workbook_path.hpp"

namespace zarnu::commands {

namespace {

// Stages the sheet while it is listed as "read", so that cancelling the read stops the staging.
std::expected<xlsx::Staged, Failure> stage(const Env& env, const std::filesystem::path& workbook,
                                               const std::string& sheet,
                                               const std::filesystem::path& staging, Cancels& cancels) {
  CancelScope read(cancels, "read");
  xlsx::Progress progress;
  // The registry's flag is handed on to the staging's own stop flag, which it reads between rows. Without a
  // thread for that the staging still runs, only it cannot be stopped.
  std::jthread relay;
  try {
    // The thread holds progress by reference. It must end before progress does, which the join
    // below ensures, and on an exception relay, declared later, is destroyed and joined first.
    relay = std::jthread([&progress, flag = read.flag()](std::stop_token done) {
      while (!done.stop_requested()) {
        if (flag->load()) {
          progress.stop.store(true);
          return;
        }
        // The flag is polled, so a cancel reaches the staging after about 10 milliseconds at the
        // latest, plus the time to its next row.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  } catch (const std::system_error&) {
  }
  auto staged = xlsx::to_private_store(env, workbook, sheet, staging, &progress);
  // A relay whose thread could not be started is not joinable, and calling join on it would throw.
  if (relay.joinable()) {
    relay.request_stop();
    relay.join();
  }
  read.finish();
  // A cancel counts only when the staging failed: a sheet that was finished before the stop was
  // noticed is kept and opened.
  if (!staged && read.cancelled()) return std::unexpected(cancelled_failure());
  return staged;
}

}  // namespace

Result<std::vector<std::string>> workbook_sheets(const std::string& path) {
  if (auto ok = files::regular_file(path); !ok) return std::unexpected(ok.error());
  // A file that is no workbook gives an empty list and not an error, so the caller can tell it
  // from a workbook that cannot be read.
  if (!xlsx::is_xlsx(path)) return std::vector<std::string>{};
  auto names = xlsx::sheets(path);
  if (!names) return std::unexpected(replies::err(names.error()));
  return std::move(*names);
}

// Stages the sheet into a private file, opens that file as a tab, then marks the tab with the
// workbook it came from. The tabs mutex is taken only for the last part, so a long staging does
// not hold up commands that need it.
Result<std::uint64_t> open_workbook_sheet(const std::string& path, const std::string& sheet, AppState& st,
                                          const Opener& open) {
  if (auto ok = files::regular_file(path); !ok) return std::unexpected(ok.error());
  auto staging = xlsx::private_staging(st.tabs.env);
  if (!staging) return std::unexpected(replies::err(staging.error()));
  auto staged = stage(st.tabs.env, path, sheet, *staging, st.cancels);
  if (!staged) return std::unexpected(replies::worded(staged.error()));
  auto number = open(replies::path_str(*staging), st);
  ZARNU_PROPAGATE(number);

  // For the sheet "May" of "sales.xlsx" this gives "sales.xlsx (May)".
  const std::string name = file_name(path).value_or("workbook") + " (" + sheet + ")";
  std::lock_guard lock(st.mutex);
  // The mutex was free since the opener returned, so the tab may have been closed meanwhile. It is
  // looked up by number, and if it is gone the row count is still returned.
  if (Tab* tab = st.tabs.find(*number)) {
    auto mark = engine::source_mark(path);
    if (mark)
      tab->workbook_origin.emplace(std::filesystem::path(path), *mark);
    else
      tab->workbook_origin.reset();
    tab->workbook_identity = engine::source_identity(path);
    tab->own_name = name;
  }
  return staged->rows;
}

Result<std::uint64_t> open_sheet(const std::string& path, const std::string& sheet, AppState& st) {
  return open_workbook_sheet(path, sheet, st);
}

// Opens a workbook by its first sheet and any other file directly. The row count of the sheet is
// dropped, as the caller learns only success or failure.
Done open_any(const std::string& path, AppState& st, const Opener& open) {
  if (auto ok = files::regular_file(path); !ok) return std::unexpected(ok.error());
  if (xlsx::is_xlsx(path)) {
    auto names = xlsx::sheets(path);
    if (!names) return std::unexpected(replies::err(names.error()));
    // Must come before names->front(), which is undefined on an empty list.
    if (names->empty()) return std::unexpected("that workbook has no sheets");
    if (auto opened = open_workbook_sheet(path, names->front(), st, open); !opened)
      return std::unexpected(opened.error());
    return {};
  }
  ZARNU_PROPAGATE(open(path, st));
  return {};
}

}  // namespace zarnu::commands
