#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/utf8.hpp"
#include "outputs/export_journal.hpp"
#include "outputs/export_lock.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::outputs {

using files::valid_utf8;

std::expected<void, std::string> recover_exports() {
  ExportLockHold hold;
  auto dir = data_dir();
  if (!dir) return {};
  auto journal = *export_journal();
  auto records = read_export_journal(journal);
  if (!records) return std::unexpected(records.error());
  for (const auto& record : *records) {
    struct stat st {};
    if (!record.committed && ::lstat(record.backup.c_str(), &st) != 0 && errno == ENOENT) {
      // Without its copy the record can never be restored; drop it so it stops blocking the rest.
      auto current = read_export_journal(journal);
      if (!current) return std::unexpected(current.error());
      std::erase_if(*current, [&](const ExportRecovery& r) { return r.id == record.id; });
      if (auto written = write_export_journal(journal, *current); !written) return written;
      return std::unexpected(
          "The encrypted recovery copy is missing. The interrupted export was left untouched and cannot be restored "
          "automatically.");
    }
    if (auto restored = restore_export(record); !restored) return restored;
  }
  // The journal is empty now, so every backup left is a stray.
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (valid_utf8(name) && name.starts_with("export-backup-") && name.ends_with(".enc")) {
      ::unlink(it->path().c_str());
    }
  }
  return {};
}

}  // namespace zarnu::outputs
