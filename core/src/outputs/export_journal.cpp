/*
 * Keeps a sealed JSON list of exports in progress and undoes those that were interrupted.
 * record_export adds or replaces a record before the output is touched, finish_export takes it
 * out, and restore_export first repairs the disk and then calls finish_export. The list on disk is
 * shared state, so both changes read and rewrite it under JournalLock. Throughout, a record goes
 * only after the work it stands for is done, so a failure on the way leaves it for another try.
 */
#include "outputs/export_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/fd.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/sync_folder.hpp"
#include "files/utf8.hpp"
#include "json/decode.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "outputs/journal_lock.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"
#include "vault/formats.hpp"
#include "vault/store.hpp"
#include "vault/stream.hpp"

namespace zarnu::outputs {

namespace {

namespace fs = std::filesystem;
using files::local_path;
using files::lossy_utf8;
using files::os_error;
using files::sync_folder;
using files::valid_utf8;

constexpr std::uint64_t journal_cap = 4 * 1024 * 1024;
constexpr const char* unavailable = "Protected export recovery is unavailable";
constexpr const char* busy_text = "Another Zarnu window is saving this file. Try again when it has finished.";

std::string path_text(const fs::path& path) {
  return lossy_utf8(path.native());
}

// The shape ExportOutput::for_export gives its copies. restore_export requires it before it reads
// a backup and lets finish_export delete it.
bool backup_name(const std::string& name) {
  return valid_utf8(name) && name.starts_with("export-backup-") && name.ends_with(".enc");
}

using Value = json::Value;

std::expected<void, std::string> expect_type(const Value& v, std::string_view text, Value::Type type,
                                             std::string_view expected) {
  if (v.type == type) return {};
  return std::unexpected(json::invalid_type_text(json::Node(v, text), expected));
}

// Either form, with the staged name optional (records of overwrites written before it was added
// have four fields).
std::expected<ExportRecovery, std::string> read_record(const Value& v, std::string_view text) {
  // The order is part of the format: the array form is read by position, and the checks below use
  // the same indexes, 3 for the boolean and the others for strings.
  static constexpr std::string_view keys[] = {"id", "destination", "backup", "committed", "staged"};
  constexpr int required = 4;
  constexpr int all = 5;
  const Value* found[all] = {};
  if (v.type == Value::Type::array) {
    if (v.items.size() != required && v.items.size() != all)
      return std::unexpected(json::invalid_length_text(v.items.size(), "struct ExportRecovery with 4 elements"));
    for (std::size_t i = 0; i < v.items.size(); ++i) found[i] = &v.items[i];
  } else if (v.type == Value::Type::object) {
    for (const auto& member : v.members) {
      for (int i = 0; i < all; ++i) {
        // Unknown names are passed over, while a name given twice is an error.
        if (member.name != keys[i]) continue;
        if (found[i]) return std::unexpected(json::duplicate_field_text(keys[i]));
        found[i] = &member.value;
      }
    }
    for (int i = 0; i < required; ++i) {
      if (!found[i]) return std::unexpected(json::missing_field_text(keys[i]));
    }
  } else {
    return std::unexpected(json::invalid_type_text(json::Node(v, text), "struct ExportRecovery"));
  }
  for (int i : {0, 1, 2, 4}) {
    if (!found[i]) continue;
    if (auto ok = expect_type(*found[i], text, Value::Type::string, "a string"); !ok)
      return std::unexpected(ok.error());
  }
  if (auto ok = expect_type(*found[3], text, Value::Type::boolean, "a boolean"); !ok)
    return std::unexpected(ok.error());
  // A record without a staged name gets an empty path, which is what marks it as an overwrite in
  // place.
  return ExportRecovery{found[0]->text, fs::path(found[1]->text), fs::path(found[2]->text), found[3]->flag,
                        found[4] ? fs::path(found[4]->text) : fs::path()};
}

// record_export uses this to replace a record and finish_export to remove one; an id that is not
// in the list changes nothing.
std::vector<ExportRecovery> without_id(std::vector<ExportRecovery> records, const std::string& id) {
  std::erase_if(records, [&](const ExportRecovery& r) { return r.id == id; });
  return records;
}

// An interrupted new-file export or save over a source: its hidden file (ours only if it carries our
// prefix or is the source's saving name, sits beside the destination and is a regular file) goes; the
// destination was never touched.
std::expected<void, std::string> remove_staged(const ExportRecovery& record) {
  std::string name = record.staged.filename().native();
  const bool ours = name.starts_with(".zarnu-output-") || record.staged == saving_name(record.destination);
  // The path was read from the journal and is about to be deleted, so a record that does not fit
  // the expected form must not lead to some other file. For /d/Q1.csv only /d/.Q1.zarnu-saving.csv
  // or a /d/.zarnu-output-... name passes.
  if (record.staged.parent_path() != record.destination.parent_path() || !valid_utf8(name) || !ours ||
      !record.backup.empty()) {
    return std::unexpected("Invalid protected export recovery record");
  }
  struct stat st {};
  fs::path folder = record.staged.parent_path();
  // Checked first because on an unmounted drive the file would also look absent; the record would
  // then be dropped and the hidden file would stay once the drive returned.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("The export folder is unavailable. Reconnect it and reopen Zarnu to retry recovery.");
  }
  if (::lstat(record.staged.c_str(), &st) == 0) {
    // ENOENT means someone else removed it meanwhile, which is the wanted result. Anything but a
    // regular file is left alone, though its record still goes.
    if (S_ISREG(st.st_mode) && ::unlink(record.staged.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(os_error());
  } else if (errno != ENOENT) {
    return std::unexpected(os_error());
  }
  return finish_export(record);
}

}  // namespace

std::string journal_text(const std::vector<ExportRecovery>& records) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  for (const auto& r : records) {
    w.begin_object()
        .member("id", r.id)
        .member("destination", path_text(r.destination))
        .member("backup", path_text(r.backup))
        .member("committed", r.committed);
    // Left out when empty, so overwrites in place keep the four-field form that read_record also
    // accepts.
    if (!r.staged.empty()) w.member("staged", path_text(r.staged));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// One bad record fails the whole reading. record_export and finish_export then stop before
// writing, so the journal is not replaced by a shortened list.
std::expected<std::vector<ExportRecovery>, std::string> parse_journal_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().message());
  ZARNU_PROPAGATE(expect_type(*value, text, Value::Type::array, "a sequence"));
  std::vector<ExportRecovery> records;
  for (const auto& item : value->items) {
    auto record = read_record(item, text);
    ZARNU_PROPAGATE(record);
    records.push_back(std::move(*record));
  }
  return records;
}

// remove_staged compares journalled names with this result, so a changed pattern would make it
// reject records already on disk.
fs::path saving_name(const fs::path& source) {
  std::string ext = source.extension().native();
  // extension() includes its dot, and the dot is added back below: Q1.XLSX gives
  // .Q1.zarnu-saving.XLSX. A name without an extension ends in a dot, as in .notes.zarnu-saving.
  if (!ext.empty()) ext.erase(0, 1);
  return source.parent_path() / ("." + source.stem().native() + ".zarnu-saving." + ext);
}

std::optional<fs::path> export_journal() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "output-recovery-v1.json";
}

std::expected<std::vector<ExportRecovery>, std::string> read_export_journal(const fs::path& path) {
  struct stat st {};
  // No file means no records, the state write_export_journal leaves behind after the last one
  // goes.
  if (::stat(path.c_str(), &st) != 0) return std::vector<ExportRecovery>{};
  auto text = vault::read_owned_text(path, vault::purpose::OUTPUT_RECOVERY, journal_cap);
  if (!text) return std::unexpected(text.error().text);
  return parse_journal_text(*text);
}

// Takes no lock itself; a caller that changes the list must hold JournalLock from the reading to
// this call.
std::expected<void, std::string> write_export_journal(const fs::path& path,
                                                      const std::vector<ExportRecovery>& records) {
  if (records.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error());
    return {};
  }
  std::string text = journal_text(records);
  return vault::write(path, vault::purpose::OUTPUT_RECOVERY, vault::as_bytes(text));
}

std::expected<void, std::string> record_export(const ExportRecovery& record) {
  auto journal = export_journal();
  if (!journal) return std::unexpected(unavailable);
  auto lock = JournalLock::take();
  ZARNU_PROPAGATE(lock);
  auto records = read_export_journal(*journal);
  ZARNU_PROPAGATE(records);
  // Only a fresh overwrite in place is checked. Staged outputs write to their own hidden file, and
  // marking a record committed must not be refused.
  if (!record.committed && record.staged.empty()) {
    // Two instances overwriting one file in place would interleave their bytes; the check and
    // the record are one step under the journal lock, so only one of them gets this far.
    for (const auto& other : *records) {
      if (other.id != record.id && other.staged.empty() && other.destination == record.destination)
        return std::unexpected(busy_text);
    }
  }
  // Recording an id again replaces its entry, which is how ExportOutput::commit turns committed
  // from false to true.
  auto kept = without_id(std::move(*records), record.id);
  kept.push_back(record);
  if (auto written = write_export_journal(*journal, kept); !written) return written;
  // The destination is overwritten in place once this returns: the journal and the backup
  // beside it must still be there after a power cut, not only their bytes.
  return sync_folder(journal->parent_path());
}

std::expected<void, std::string> finish_export(const ExportRecovery& record) {
  auto journal = export_journal();
  if (!journal) return std::unexpected(unavailable);
  {
    auto lock = JournalLock::take();
    ZARNU_PROPAGATE(lock);
    auto records = read_export_journal(*journal);
    ZARNU_PROPAGATE(records);
    if (auto written = write_export_journal(*journal, without_id(std::move(*records), record.id)); !written) {
      return written;
    }
  }
  // The copy goes after its record. In the other order a crash between the two would leave a
  // record whose backup is missing, and restore_export would fail on it. A failed unlink leaves
  // only a stray copy and is not reported.
  if (!record.backup.empty()) ::unlink(record.backup.c_str());
  return {};
}

// Expects JournalLock not to be held, as finish_export takes it. For an overwrite, every check
// comes before the destination is opened, because opening truncates it. It can be repeated after a
// failure, since record and copy stay until the end.
std::expected<void, std::string> restore_export(const ExportRecovery& record) {
  // The new content is complete, so only the record and the old copy have to go.
  if (record.committed) return finish_export(record);
  if (!record.staged.empty()) return remove_staged(record);
  if (auto local = local_path(record.destination); !local) return local;
  struct stat st {};
  bool existed = ::lstat(record.destination.c_str(), &st) == 0;
  // A missing destination is allowed and is created again below; other errors say nothing about
  // whether it exists.
  if (!existed && errno != ENOENT) return std::unexpected(os_error());
  if (existed && !S_ISREG(st.st_mode))
    return std::unexpected("The interrupted export destination is not a regular file");
  auto dir = data_dir();
  if (!dir) return std::unexpected(unavailable);
  if (record.backup.parent_path() != *dir || !backup_name(record.backup.filename().native())) {
    return std::unexpected("Invalid protected export recovery record");
  }
  if (::lstat(record.backup.c_str(), &st) != 0)
    return std::unexpected("The protected export recovery copy is unavailable");
  if (!S_ISREG(st.st_mode)) return std::unexpected("The protected export recovery copy is not a regular file");
  // Opens the whole copy once with the output thrown away, so a damaged one is found while the
  // destination still has its content.
  vault::DiscardSink check;
  if (!vault::open_file_to(record.backup, check, vault::purpose::EXPORT_OVERWRITE_BACKUP)) {
    return std::unexpected("The protected export recovery copy could not be verified");
  }
  fs::path folder = record.destination.parent_path();
  // A bare file name has an empty parent, and stat on an empty path fails.
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("The export folder is unavailable. Reconnect it and reopen Zarnu to retry recovery.");
  }
  // Checked above as a regular file: a link put there since must not be written through.
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (existed ? O_TRUNC : O_CREAT | O_EXCL);
  // With O_EXCL the open fails if something has appeared under a name that was absent above. The
  // mode counts only for a newly created file and is narrowed by the umask.
  files::Fd fd(::open(record.destination.c_str(), flags, 0666));
  if (!fd.valid()) return std::unexpected(os_error());
  vault::FileSink sink(fd.get());
  auto opened = vault::open_file_to(record.backup, sink, vault::purpose::EXPORT_OVERWRITE_BACKUP);
  if (!opened) return std::unexpected(opened.error().text);
  // The content must be on disk before finish_export deletes the sealed copy, or a power cut could
  // lose both.
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error());
  // Some file systems report a failed write only at close, so this result also decides whether the
  // copy may go.
  if (fd.close() != 0) return std::unexpected(os_error());
  return finish_export(record);
}

}  // namespace zarnu::outputs
