#pragma once

// One recipe run over one file, the totals of a run, and a folder stacked into one file. Each file is a closed
// unit: it is loaded into a private working database of its own, checked, and written to one output, and its
// working database is removed whatever happened (the files of a run share their worker's engine, never a
// database). A file's failure is its result's `failed` sentence, never an error of the run. Outputs are staged
// and replace their destination only when complete, so a cancel or a failure leaves the destination as it was.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/rules.hpp"
#include "engine/connection.hpp"
#include "files/env.hpp"
#include "files/failure.hpp"
#include "replies/records.hpp"
#include "state/recipe.hpp"

namespace zarnu::batch {

// Numbers the working databases of batch runs and stacks in this process.
inline std::atomic<std::uint64_t> NEXT{0};

inline constexpr std::string_view NO_FILES = "There are no files Zarnu can read in that folder.";
inline constexpr std::string_view NOT_RUN = "Not run, because the run was cancelled.";

struct FileResult {
  std::string name;
  std::uint64_t rows = 0;  // read from the source; 0 when the file failed before it was loaded
  std::string written;     // the output's path, empty when none was written
  std::vector<Problem> problems;
  std::optional<std::string> failed;
  static constexpr auto fields = std::make_tuple(
      replies::field("name", &FileResult::name), replies::field("rows", &FileResult::rows),
      replies::field("written", &FileResult::written), replies::field("problems", &FileResult::problems),
      replies::field("failed", &FileResult::failed));
};

struct BatchResult {
  std::vector<FileResult> files;
  std::uint64_t done = 0, flagged = 0, failed = 0;
  static constexpr auto fields = std::make_tuple(
      replies::field("files", &BatchResult::files), replies::field("done", &BatchResult::done),
      replies::field("flagged", &BatchResult::flagged), replies::field("failed", &BatchResult::failed));
};

struct StackResult {
  std::int64_t rows = 0;
  std::uint64_t files = 0;
  std::vector<std::string> columns;
  std::string written;
  static constexpr auto fields = std::make_tuple(
      replies::field("rows", &StackResult::rows), replies::field("files", &StackResult::files),
      replies::field("columns", &StackResult::columns), replies::field("written", &StackResult::written));
};

inline void write(json::Writer& w, const FileResult& r) {
  replies::write(w, r);
}
inline void write(json::Writer& w, const BatchResult& r) {
  replies::write(w, r);
}
inline void write(json::Writer& w, const StackResult& r) {
  replies::write(w, r);
}

// What the caller watches of the work: a stop flag read before each statement, and the working connection as
// soon as a file's or a stack's work starts on it (so a cancel can interrupt its statement), then null once that
// work has ended.
struct Watch {
  const std::atomic<bool>* stop = nullptr;
  std::function<void(engine::Connection*)> working;
  bool stopped() const { return stop && stop->load(); }
};

// What is asked of every file of a run.
struct Job {
  const state::Recipe& recipe;
  std::span<const Rule> rules;
  std::filesystem::path out_folder;
  std::string ext;
  bool skip_flagged = false;
  bool include_personal = false;
  bool warn_before_export = true;  // the user's setting
  // Nothing when the destination may be written, else the sentence refusing it (an open tab reads it).
  std::function<std::optional<std::string>(const std::filesystem::path&)> may_replace;
};

// The engine one worker runs its files on, one after another: started with the first file and kept for the next,
// each file read into an in-memory database of its own that is detached, with all it holds, before the next file
// starts (the last one goes with the engine). When that database cannot be detached the engine goes with it, so
// nothing of one file is left to the next.
class Worker {
 public:
  // `sharing` workers run at once and share the memory budget; a worker alone runs its statements on every core.
  explicit Worker(const Env& env, std::size_t sharing = 1) : env_(&env), sharing_(sharing == 0 ? 1 : sharing) {}
  const Env& env() const { return *env_; }
  // The engine, started when first asked for, holding no file's database.
  std::expected<engine::Connection*, std::string> engine();
  // Ends the engine; the next file starts another.
  void reset() {
    con_.reset();
    ended_.reset();
  }
  // Hands the engine over with the last file's database, to be ended where its end costs no one a wait (freeing a
  // large file's rows takes a while); the next file starts another.
  std::optional<engine::Connection> release() {
    ended_.reset();
    return std::exchange(con_, std::nullopt);
  }
  // The database of a file whose work has ended, left on the engine until it is next asked for.
  void ended(std::string database) { ended_ = std::move(database); }

 private:
  const Env* env_;
  std::size_t sharing_;
  std::optional<engine::Connection> con_;
  std::optional<std::string> ended_;
};

// The run of one file. `clash` is the sentence of an earlier file that takes this file's output name: the file is
// then not run.
FileResult run_one_confirmed(Worker& worker, const std::filesystem::path& source, const Job& job,
                             const std::optional<std::string>& clash = std::nullopt, const Watch& watch = {});
// The same on an engine of its own.
FileResult run_one_confirmed(const Env& env, const std::filesystem::path& source, const Job& job,
                             const std::optional<std::string>& clash = std::nullopt, const Watch& watch = {});

// The results in order with their counts: failed, flagged (not failed, with problems) and done (the rest).
BatchResult tally(std::vector<FileResult> results);

// What a stack writes beyond the rows: the source file's name in front, and the personal-data check.
struct StackJob {
  std::filesystem::path dest;
  bool with_source = true;
  bool include_personal = false;
  bool warn_before_export = true;
};

// The rows of every file under one another, columns matched by name, written to `dest` in one pass. A locked
// column is written masked; with the check on, a column still holding personal data refuses the stack.
// The stack runs on the worker's engine, in a database of its own that the worker detaches before its next use.
std::expected<StackResult, Failure> stack(Worker& worker, std::span<const std::filesystem::path> files,
                                          const StackJob& job, const Watch& watch = {});
// The same on an engine of its own.
std::expected<StackResult, Failure> stack(const Env& env, std::span<const std::filesystem::path> files,
                                          const StackJob& job, const Watch& watch = {});

}  // namespace zarnu::batch
