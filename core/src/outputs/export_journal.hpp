#pragma once

// The export journal: every protected overwrite is recorded, sealed, before the destination is touched, and
// a start after a crash puts the old content back from its sealed copy. The journal and the copies are
// sealed under the vault's purposes for them, so what an earlier version wrote stays readable.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::outputs {

// One protected output in progress. An overwrite in place names the file being overwritten and the
// sealed copy of its old content in the data directory; a new file names the hidden file it is
// written to beside its name (and no backup), which the next start removes.
struct ExportRecovery {
  std::string id;
  std::filesystem::path destination;
  std::filesystem::path backup;
  bool committed = false;
  std::filesystem::path staged;
  bool operator==(const ExportRecovery&) const = default;
};

// The hidden file a save over the source is written to before it replaces the source: ".{stem}.zarnu-saving.{ext}"
// beside it, the extension in its own letter case.
std::filesystem::path saving_name(const std::filesystem::path& source);

// The journal's path in the data directory; nothing without a data directory.
std::optional<std::filesystem::path> export_journal();
std::expected<std::vector<ExportRecovery>, std::string> read_export_journal(const std::filesystem::path& path);
std::expected<void, std::string> write_export_journal(const std::filesystem::path& path,
                                                      const std::vector<ExportRecovery>& records);

// The journal's text and its reading, apart from the sealing.
std::string journal_text(const std::vector<ExportRecovery>& records);
std::expected<std::vector<ExportRecovery>, std::string> parse_journal_text(std::string_view text);

// Each takes the journal lock around its read-modify-write. Restoring expects the caller to own the
// record (its output, or recovery holding the record's owner lock).
std::expected<void, std::string> record_export(const ExportRecovery& record);
std::expected<void, std::string> finish_export(const ExportRecovery& record);
std::expected<void, std::string> restore_export(const ExportRecovery& record);

// Replays the journal at start-up: interrupted overwrites get their old content back and hidden
// files of interrupted new exports are removed. Records whose output is still alive (in this or
// another process on the same data folder) are left to it.
std::expected<void, std::string> recover_exports();

}  // namespace zarnu::outputs
