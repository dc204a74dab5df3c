#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "files/utf8.hpp"
#include "outputs/export_journal.hpp"
#include "outputs/journal_lock.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::outputs {

namespace {

namespace fs = std::filesystem;
using files::valid_utf8;

// The record id in a file name of the form prefix + id + suffix, or nothing.
std::optional<std::string> id_in(const std::string& name, std::string_view prefix, std::string_view suffix) {
  if (!valid_utf8(name) || name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

std::expected<std::set<std::string>, std::string> journal_ids(const fs::path& journal) {
  auto records = read_export_journal(journal);
  ZARNU_PROPAGATE(records);
  std::set<std::string> ids;
  for (const auto& r : *records) ids.insert(r.id);
  return ids;
}

// Backups and owner locks no record names and no live output holds.
std::expected<void, std::string> remove_strays(const fs::path& dir, const fs::path& journal) {
  auto lock = JournalLock::take();
  ZARNU_PROPAGATE(lock);
  auto ids = journal_ids(journal);
  ZARNU_PROPAGATE(ids);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (auto id = id_in(name, "export-backup-", ".enc")) {
      // A live output seals its backup before its record is written.
      if (ids->contains(*id)) continue;
      if (auto owner = OwnerLock::claim(*id)) ::unlink(it->path().c_str());
    } else if (auto owner_id = id_in(name, "export-owner-", ".lock")) {
      if (ids->contains(*owner_id)) continue;
      // Claimed, the lock file goes with the claim.
      (void)OwnerLock::claim(*owner_id);
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> recover_exports() {
  auto dir = data_dir();
  if (!dir) return {};
  auto journal = *export_journal();
  std::vector<ExportRecovery> records;
  {
    auto lock = JournalLock::take();
    ZARNU_PROPAGATE(lock);
    auto read = read_export_journal(journal);
    ZARNU_PROPAGATE(read);
    records = std::move(*read);
  }
  for (const auto& record : records) {
    // A live output (here or in another process on this data folder) finishes its own record.
    auto owner = OwnerLock::claim(record.id);
    if (!owner) continue;
    {
      // Another start may have finished it since the journal was read.
      auto lock = JournalLock::take();
      ZARNU_PROPAGATE(lock);
      auto ids = journal_ids(journal);
      ZARNU_PROPAGATE(ids);
      if (!ids->contains(record.id)) continue;
      struct stat st {};
      if (!record.committed && record.staged.empty() && ::lstat(record.backup.c_str(), &st) != 0 && errno == ENOENT) {
        // Without its copy the record can never be restored; drop it so it stops blocking the rest.
        auto current = read_export_journal(journal);
        ZARNU_PROPAGATE(current);
        std::erase_if(*current, [&](const ExportRecovery& r) { return r.id == record.id; });
        if (auto written = write_export_journal(journal, *current); !written) return written;
        return std::unexpected(
            "The encrypted recovery copy is missing. The interrupted export was left untouched and cannot be "
            "restored automatically.");
      }
    }
    if (auto restored = restore_export(record); !restored) return restored;
  }
  return remove_strays(*dir, journal);
}

}  // namespace zarnu::outputs
