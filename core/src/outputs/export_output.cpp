#include "outputs/export_output.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/hex.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/utf8.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/stream.hpp"

namespace zarnu::outputs {

namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> random_id() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected("Secure randomness is unavailable");
    got += static_cast<std::size_t>(n);
  }
  return to_hex(std::span<const std::uint8_t>(bytes));
}

}  // namespace

ExportOutput::ExportOutput(files::Output staged) : destination_(staged.destination()), staged_(std::move(staged)) {}

ExportOutput::ExportOutput(files::Output staged, ExportRecovery recovery, OwnerLock owner)
    : destination_(staged.destination()), staged_(std::move(staged)), recovery_(std::move(recovery)) {
  owner_.emplace(std::move(owner));
}

ExportOutput::ExportOutput(fs::path destination, ExportRecovery recovery, ExportLockHold hold, OwnerLock owner)
    : destination_(std::move(destination)), recovery_(std::move(recovery)) {
  lock_.emplace(std::move(hold));
  owner_.emplace(std::move(owner));
}

std::expected<ExportOutput, std::string> ExportOutput::new_file(const fs::path& destination, const fs::path& full) {
  using files::Output;
  auto id = random_id();
  ZARNU_PROPAGATE(id);
  auto owner = OwnerLock::make(*id);
  ZARNU_PROPAGATE(owner);
  for (int attempt = 0;; ++attempt) {
    fs::path staged = files::staged_name(full);
    struct stat st {};
    if (::lstat(staged.c_str(), &st) == 0 && attempt < 100) continue;
    ExportRecovery record{*id, full, {}, false, staged};
    ZARNU_PROPAGATE(record_export(record));
    auto out = Output::staged_at(destination, staged, false, Output::Access::user_default);
    if (!out) {
      (void)finish_export(record);
      return std::unexpected(out.error());
    }
    return ExportOutput(std::move(*out), std::move(record), std::move(*owner));
  }
}

std::expected<ExportOutput, std::string> ExportOutput::for_saving_over(const fs::path& source) {
  using files::Output;
  ZARNU_PROPAGATE(files::local_path(source));
  std::error_code ec;
  fs::path full = fs::absolute(source, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path hidden = saving_name(source);
  if (!data_dir() || !files::valid_utf8(full.native())) {
    auto out = Output::staged_at(source, hidden, true, Output::Access::user_default);
    ZARNU_PROPAGATE(out);
    return ExportOutput(std::move(*out));
  }
  auto id = random_id();
  ZARNU_PROPAGATE(id);
  auto owner = OwnerLock::make(*id);
  ZARNU_PROPAGATE(owner);
  ExportRecovery record{*id, full, {}, false, saving_name(full)};
  ZARNU_PROPAGATE(record_export(record));
  auto out = Output::staged_at(source, hidden, true, Output::Access::user_default);
  if (!out) {
    (void)finish_export(record);
    return std::unexpected(out.error());
  }
  return ExportOutput(std::move(*out), std::move(record), std::move(*owner));
}

std::expected<ExportOutput, std::string> ExportOutput::for_export(const fs::path& destination, bool overwrite) {
  using files::Output;
  ZARNU_PROPAGATE(files::local_path(destination));
  struct stat st {};
  auto dir = data_dir();
  // The journal is replayed at a later start, perhaps from another current folder: it keeps
  // the full path. It keeps paths as text; a name that is not UTF-8 would come back as another
  // name, so such a file is not journalled.
  std::error_code ec;
  fs::path full = fs::absolute(destination, ec);
  const bool journalled = dir && !ec && files::valid_utf8(full.native());
  if (::lstat(destination.c_str(), &st) != 0) {
    // A new file is written beside its name and moved in whole, so a crash never leaves a
    // truncated file under the name the user chose. It gets the mode any new file of the user's
    // would.
    if (journalled) return new_file(destination, full);
    auto staged = Output::staged(destination, false, Output::Access::user_default);
    ZARNU_PROPAGATE(staged);
    return ExportOutput(std::move(*staged));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected("Choose a regular output file.");
  if (!overwrite) return std::unexpected("An output with this name already exists. Choose a new name.");
  // Such a file is replaced whole by a rename instead.
  if (!journalled) {
    auto staged = Output::staged(destination, true);
    ZARNU_PROPAGATE(staged);
    return ExportOutput(std::move(*staged));
  }

  ExportLockHold hold;
  // An earlier overwrite of this file whose undo failed still waits in the journal: put its old
  // content back first. Otherwise the next start would replay it over this export's result.
  if (auto journal = export_journal()) {
    std::expected<std::vector<ExportRecovery>, std::string> records;
    {
      auto lock = JournalLock::take();
      ZARNU_PROPAGATE(lock);
      records = read_export_journal(*journal);
    }
    ZARNU_PROPAGATE(records);
    for (const auto& earlier : *records) {
      if (earlier.destination != full) continue;
      auto earlier_owner = OwnerLock::claim(earlier.id);
      if (!earlier_owner) {
        if (!earlier.staged.empty()) continue;
        return std::unexpected("Another Zarnu window is saving this file. Try again when it has finished.");
      }
      ZARNU_PROPAGATE(restore_export(earlier));
    }
  }
  if (::lstat(destination.c_str(), &st) != 0) return std::unexpected(files::os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected("Choose a regular output file.");
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto id = random_id();
  ZARNU_PROPAGATE(id);
  // Taken before the backup exists, so no other start takes the backup for a stray.
  auto owner = OwnerLock::make(*id);
  ZARNU_PROPAGATE(owner);
  ExportRecovery record{*id, full, *dir / ("export-backup-" + *id + ".enc"), false, {}};
  if (auto sealed = vault::seal_file(destination, record.backup, vault::purpose::EXPORT_OVERWRITE_BACKUP); !sealed)
    return std::unexpected(sealed.error());
  vault::DiscardSink check;
  if (auto opened = vault::open_file_to(record.backup, check, vault::purpose::EXPORT_OVERWRITE_BACKUP); !opened) {
    return std::unexpected(opened.error().text);
  }
  if (auto recorded = record_export(record); !recorded) {
    ::unlink(record.backup.c_str());
    return std::unexpected(recorded.error());
  }
  return ExportOutput(destination, std::move(record), std::move(hold), std::move(*owner));
}

ExportOutput::ExportOutput(ExportOutput&& other) noexcept
    : destination_(std::move(other.destination_)),
      staged_(std::exchange(other.staged_, std::nullopt)),
      committed_(std::exchange(other.committed_, true)),
      recovery_(std::exchange(other.recovery_, std::nullopt)) {
  if (other.lock_) lock_.emplace(std::move(*other.lock_));
  other.lock_.reset();
  if (other.owner_) owner_.emplace(std::move(*other.owner_));
  other.owner_.reset();
}

ExportOutput& ExportOutput::operator=(ExportOutput&& other) noexcept {
  if (this != &other) {
    drop();
    destination_ = std::move(other.destination_);
    staged_ = std::exchange(other.staged_, std::nullopt);
    committed_ = std::exchange(other.committed_, true);
    recovery_ = std::exchange(other.recovery_, std::nullopt);
    lock_.reset();
    if (other.lock_) lock_.emplace(std::move(*other.lock_));
    other.lock_.reset();
    owner_.reset();
    if (other.owner_) owner_.emplace(std::move(*other.owner_));
    other.owner_.reset();
  }
  return *this;
}

ExportOutput::~ExportOutput() {
  drop();
}

void ExportOutput::drop() noexcept {
  // A staged output removes its own file, and then its record may go.
  const bool was_staged = staged_.has_value();
  staged_.reset();
  if (was_staged && recovery_) {
    (void)finish_export(*recovery_);
  } else if (!committed_ && recovery_) {
    // A failed restore keeps its record in the journal, and the next start tries again.
    if (restore_export(*recovery_)) committed_ = true;
  }
  recovery_.reset();
  owner_.reset();
  lock_.reset();
}

std::expected<void, std::string> ExportOutput::commit() && {
  if (staged_) {
    auto committed = std::move(*staged_).commit();
    // Moved in or removed: the hidden file is gone either way.
    if (recovery_) (void)finish_export(*recovery_);
    recovery_.reset();
    owner_.reset();
    return committed;
  }
  if (!recovery_) return std::unexpected("Missing output staging file.");
  if (auto synced = files::sync_file(destination_); !synced) return synced;
  recovery_->committed = true;
  // When the mark cannot be written, the drop finishes the export as committed if it can.
  if (auto marked = record_export(*recovery_); !marked) return marked;
  committed_ = true;
  (void)finish_export(*recovery_);
  return {};
}

std::expected<files::WrittenFile, std::string> ExportOutput::commit_verified(const std::atomic<bool>& cancel) && {
  auto digest = files::digest_file(write_path(), cancel);
  if (!digest) return digest;
  ZARNU_PROPAGATE(std::move(*this).commit());
  return digest;
}

std::expected<files::WrittenFile, std::string> ExportOutput::commit_followed(files::WrittenFile receipt,
                                                                            const std::atomic<bool>& cancel) && {
  if (cancel.load()) return std::unexpected("The save was stopped before it finished.");
  std::error_code ec;
  const auto size = fs::file_size(write_path(), ec);
  if (ec || size != receipt.size) return std::unexpected("The saved file changed while it was being checked.");
  ZARNU_PROPAGATE(std::move(*this).commit());
  return receipt;
}

std::expected<void, std::string> write_and_commit(ExportOutput out, std::string_view bytes) {
  if (auto written = files::write_synced(out.write_path(), bytes); !written) return written;
  return std::move(out).commit();
}

std::expected<void, std::string> write_export(const fs::path& path, std::string_view bytes) {
  auto out = ExportOutput::for_export(path, true);
  ZARNU_PROPAGATE(out);
  return write_and_commit(std::move(*out), bytes);
}

}  // namespace zarnu::outputs
