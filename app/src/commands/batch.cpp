#include "commands/batch.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch/mapping.hpp"
#include "batch/run.hpp"
#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/open_tabs.hpp"
#include "commands/threads.hpp"
#include "engine/columns.hpp"
#include "engine/connection.hpp"
#include "engine/same_file.hpp"
#include "replies/wording.hpp"
#include "settings/settings.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

namespace fs = std::filesystem;

// Files of a run worked on at once: each worker has an engine of its own, which also runs its statements on
// several threads.
constexpr std::size_t RUN_AT_ONCE = 3;

constexpr std::string_view SAME_FOLDER = "Choose a different folder for the results so the originals are left alone.";
constexpr std::string_view DEST_IS_SOURCE =
    "Choose a different name for the combined file so the originals are left alone.";

// Ends a worker's engine on a thread of its own: giving back the memory of a large file takes the system a good
// part of a second, which the answer need not wait for. Here when no thread starts.
void end_later(std::optional<engine::Connection> engine) {
  if (!engine) return;
  (void)spawn_detached([engine = std::move(engine), busy = std::make_shared<detail::Busy>()]() mutable {
    engine.reset();
  });
}

// The refusal to write over the source of an open tab, taken under the tabs mutex.
std::optional<std::string> open_source(AppState& st, const fs::path& dest) {
  std::lock_guard lock(st.mutex);
  if (auto ok = not_an_open_source(dest, st.tabs); !ok) return std::move(ok.error().text);
  return std::nullopt;
}

// The cancel registration of a run or a stack: "batch", of no tab, following the connection the work is on.
struct Watched {
  CancelScope scope;
  batch::Watch watch;
  explicit Watched(AppState& st, bool engine_progress)
      : scope(st.cancels, "batch", CancelScope::Reports{std::nullopt}) {
    watch.stop = scope.flag().get();
    watch.working = [this, engine_progress](engine::Connection* con) {
      if (con && engine_progress) (void)engine::track_progress(*con);
      scope.follow(con);
    };
  }
};

}  // namespace

Result<std::vector<FileSchema>> batch_schema(const std::string& folder, const state::Recipe& recipe,
                                             const std::optional<std::string>& out_folder,
                                             const std::optional<std::string>& ext, AppState& st,
                                             const ReadCheck& may_read) {
  const std::string format = ext.value_or("csv");
  const auto files = batch::files_in(folder);
  const auto clashes = batch::clashes(files, format);
  std::vector<FileSchema> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileSchema entry;
    entry.name = batch::name_of(files[i]);
    std::expected<std::vector<std::string>, std::string> headers = std::unexpected(std::string());
    if (auto ok = may_read(files[i].string()); !ok)
      headers = std::unexpected(std::move(ok.error().text));
    else
      headers = engine::peek_columns(st.tabs.env, files[i]);
    if (!headers) {
      entry.problems.push_back(std::move(headers.error()));
      out.push_back(std::move(entry));
      continue;
    }
    batch::MapPlan plan = batch::map_plan(*headers, recipe);
    entry.headers = std::move(*headers);
    entry.renames = std::move(plan.renames);
    entry.missing = std::move(plan.missing);
    entry.extra = std::move(plan.extra);
    entry.problems = std::move(plan.problems);
    if (clashes[i]) entry.problems.push_back(*clashes[i]);
    entry.ok = entry.problems.empty() && entry.missing.empty();
    if (out_folder) {
      std::error_code ec;
      entry.replaces = fs::exists(fs::symlink_status(fs::path(*out_folder) / batch::out_name(files[i], format), ec));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<batch::BatchResult> batch_run(const std::string& folder, const std::string& out_folder,
                                     const state::Recipe& recipe, const std::vector<batch::Rule>& rules,
                                     const std::optional<std::string>& ext, const std::optional<bool>& skip_flagged,
                                     const std::optional<bool>& include_personal, AppState& st,
                                     const ReadCheck& may_read) {
  std::error_code ec;
  fs::create_directories(out_folder, ec);
  if (ec) return std::unexpected(Failure(replies::plain(ec.message())));
  const auto files = batch::files_in(folder);
  if (files.empty()) return std::unexpected(refused(std::string(batch::NO_FILES)));
  if (engine::same_file(folder, out_folder)) return std::unexpected(refused(std::string(SAME_FOLDER)));

  const batch::Job job{recipe,
                       rules,
                       out_folder,
                       ext.value_or("csv"),
                       skip_flagged.value_or(false),
                       include_personal.value_or(false),
                       settings::current().warn_before_export,
                       [&](const fs::path& dest) { return open_source(st, dest); }};
  const auto clashes = batch::clashes(files, job.ext);
  Watched watched(st, false);
  std::vector<batch::FileResult> results(files.size());
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;
  std::mutex progress;
  // A few files at a time: each worker takes the next file in order, so every file claimed after a cancel is
  // one not run, and the results stay in file order whatever finishes first.
  const std::size_t workers = std::min(files.size(), RUN_AT_ONCE);
  const auto work = [&] {
    CancelScope mine(st.cancels, "batch");
    const batch::Watch watch{watched.watch.stop, [&](engine::Connection* con) { mine.follow(con); }};
    // One engine for all of this worker's files, each file in a database of its own on it.
    batch::Worker worker(st.tabs.env, workers);
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      if (watch.stopped()) {
        results[i] = batch::FileResult{batch::name_of(files[i]), 0, {}, {}, std::string(batch::NOT_RUN)};
        continue;
      }
      if (auto ok = may_read(files[i].string()); !ok)
        results[i] = batch::FileResult{batch::name_of(files[i]), 0, {}, {}, std::move(ok.error().text)};
      else
        results[i] = batch::run_one_confirmed(worker, files[i], job, clashes[i], watch);
      std::lock_guard lock(progress);
      const auto pct = static_cast<std::uint32_t>(++finished * 100 / files.size());
      watched.scope.share(pct, pct);
    }
    end_later(worker.release());
  };
  std::vector<std::jthread> helpers;
  for (std::size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
  work();
  helpers.clear();
  return batch::tally(std::move(results));
}

Result<batch::StackResult> batch_stack(const std::string& folder, const std::string& dest,
                                       const std::optional<bool>& with_source,
                                       const std::optional<bool>& include_personal, AppState& st,
                                       const ReadCheck& may_read) {
  const auto files = batch::files_in(folder);
  for (const auto& file : files)
    if (engine::same_file(file, dest)) return std::unexpected(refused(std::string(DEST_IS_SOURCE)));
  for (const auto& file : files) ZARNU_PROPAGATE(may_read(file.string()));
  if (auto refusal = open_source(st, dest)) return std::unexpected(refused(std::move(*refusal)));

  const batch::StackJob job{dest, with_source.value_or(true), include_personal.value_or(false),
                            settings::current().warn_before_export};
  Watched watched(st, true);
  watched.scope.share(0, 100);
  batch::Worker worker(st.tabs.env);
  auto stacked = batch::stack(worker, files, job, watched.watch);
  end_later(worker.release());
  if (!stacked && watched.watch.stopped()) return std::unexpected(cancelled_failure());
  return stacked;
}

}  // namespace zarnu::commands
