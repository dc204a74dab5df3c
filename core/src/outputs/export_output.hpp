#pragma once

// An output for a user-visible export. The destination ends up with either its old content or the
// complete new one, also across a crash: a new file is written beside its name (the hidden name
// journalled first, so the next start removes what a crash left) and moved in without replacing; an
// existing one (with overwrite) is written in place only after its old content was sealed into a
// journalled backup, which a drop before commit, or the next start, puts back. Each journalled output
// holds its record's owner lock for its whole life, so another instance's start leaves it alone.

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/output.hpp"
#include "outputs/export_journal.hpp"
#include "outputs/export_lock.hpp"
#include "outputs/journal_lock.hpp"

namespace zarnu::outputs {

class ExportOutput {
 public:
  // Staged when there is no data directory to keep a backup in, or the full path is not UTF-8 (the
  // journal keeps paths as text).
  static std::expected<ExportOutput, std::string> for_export(const std::filesystem::path& destination, bool overwrite);
  // An output that replaces the source by a rename at its commit, written meanwhile to the hidden file
  // saving_name(source) beside it, which is journalled first so that the next start after a crash removes it.
  // The source itself is never written.
  static std::expected<ExportOutput, std::string> for_saving_over(const std::filesystem::path& source);

  ExportOutput(ExportOutput&& other) noexcept;
  ExportOutput& operator=(ExportOutput&& other) noexcept;
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;
  ~ExportOutput();

  const std::filesystem::path& destination() const { return destination_; }
  // Where the caller writes: the staged file, or the destination itself when in place.
  const std::filesystem::path& write_path() const { return staged_ ? staged_->write_path() : destination_; }
  bool committed() const { return staged_ ? staged_->committed() : committed_; }
  // Whether the caller writes into the destination itself (so nothing may write beside it).
  bool in_place() const { return recovery_ && recovery_->staged.empty(); }
  // The journal record of a protected overwrite.
  const std::optional<ExportRecovery>& recovery() const { return recovery_; }

  // Syncs the written file and puts it in place (for an overwrite in place: marks it committed and
  // drops its backup).
  std::expected<void, std::string> commit() &&;
  // Reads the written file back through SHA-256, then commits. Stops when cancel is set.
  std::expected<files::WrittenFile, std::string> commit_verified(const std::atomic<bool>& cancel) &&;
  // Commits with the receipt a reader took while the file was written (files::DigestFollower), once the file
  // still has the receipt's size. Stops when cancel is set.
  std::expected<files::WrittenFile, std::string> commit_followed(files::WrittenFile receipt,
                                                                 const std::atomic<bool>& cancel) &&;

 private:
  explicit ExportOutput(files::Output staged);
  ExportOutput(files::Output staged, ExportRecovery recovery, OwnerLock owner);
  ExportOutput(std::filesystem::path destination, ExportRecovery recovery, ExportLockHold hold, OwnerLock owner);
  static std::expected<ExportOutput, std::string> new_file(const std::filesystem::path& destination,
                                                           const std::filesystem::path& full);
  void drop() noexcept;

  std::filesystem::path destination_;
  std::optional<files::Output> staged_;
  bool committed_ = false;
  std::optional<ExportRecovery> recovery_;
  // Held until the output goes away, so a restore on drop still runs under it.
  std::optional<ExportLockHold> lock_;
  // Held (and its file removed) until the output's record is finished.
  std::optional<OwnerLock> owner_;
};

// Writes the whole of bytes to the output's write path (refusing a link swapped in since the
// output checked it), syncs it and commits the output.
std::expected<void, std::string> write_and_commit(ExportOutput out, std::string_view bytes);

// Writes a whole user-visible file, overwriting allowed.
std::expected<void, std::string> write_export(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zarnu::outputs
