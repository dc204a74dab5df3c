#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/hex.hpp"
#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/output.hpp"
#include "files/utf8.hpp"
#include "files/write_all.hpp"
#include "vault/data_dir.hpp"
#include "vault/stream.hpp"

namespace zarnu::files {

namespace {

namespace fs = std::filesystem;

constexpr const char* stopped = "The save was stopped before it finished.";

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

std::expected<Output, std::string> Output::for_export(const fs::path& destination, bool overwrite) {
  if (auto local = local_path(destination); !local) return std::unexpected(local.error());
  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0) {
    // A new file is written beside its name and moved in whole, so a crash never leaves a
    // truncated file under the name the user chose. It gets the mode any new file of the user's
    // would.
    return stage(destination, false, false);
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected("Choose a regular output file.");
  if (!overwrite) return std::unexpected("An output with this name already exists. Choose a new name.");
  auto dir = data_dir();
  // The journal is replayed at a later start, perhaps from another current folder: it keeps
  // the full path.
  std::error_code ec;
  fs::path full = fs::absolute(destination, ec);
  // The journal keeps paths as text; a name that is not UTF-8 would come back as another name,
  // so such a file is replaced whole by a rename instead.
  if (!dir || ec || !valid_utf8(full.native())) return staged(destination, true);

  ExportLockHold hold;
  // An earlier overwrite of this file whose undo failed still waits in the journal: put its old
  // content back first. Otherwise the next start would replay it over this export's result.
  if (auto journal = export_journal()) {
    auto records = read_export_journal(*journal);
    if (!records) return std::unexpected(records.error());
    for (const auto& earlier : *records) {
      if (earlier.destination != full) continue;
      if (auto restored = restore_export(earlier); !restored) return std::unexpected(restored.error());
    }
  }
  if (::lstat(destination.c_str(), &st) != 0) return std::unexpected(os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected("Choose a regular output file.");
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto id = random_id();
  if (!id) return std::unexpected(id.error());
  ExportRecovery record{*id, full, *dir / ("export-backup-" + *id + ".enc"), false};
  if (auto sealed = vault::seal_file(destination, record.backup, backup_label); !sealed)
    return std::unexpected(sealed.error());
  vault::DiscardSink check;
  if (auto opened = vault::open_file_to(record.backup, check, backup_label); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto recorded = record_export(record); !recorded) {
    ::unlink(record.backup.c_str());
    return std::unexpected(recorded.error());
  }
  Output out;
  out.destination_ = destination;
  out.replace_ = true;
  out.in_place_ = true;
  out.recovery_ = std::move(record);
  out.lock_.emplace(std::move(hold));
  return out;
}

std::expected<void, std::string> Output::commit_in_place() {
  int fd = ::open(destination_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(os_error());
  if (::fsync(fd) != 0) {
    std::string error = os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(os_error());
  if (recovery_) {
    recovery_->committed = true;
    // When the mark cannot be written, the drop finishes the export as committed if it can.
    if (auto marked = record_export(*recovery_); !marked) return marked;
  }
  committed_ = true;
  if (recovery_) (void)finish_export(*recovery_);
  return {};
}

std::expected<WrittenFile, std::string> Output::commit_verified(const std::atomic<bool>& cancel) && {
  int fd = ::open(write_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::string error = os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return std::unexpected("SHA-256 is unavailable");
  }
  std::uint64_t hashed = 0;
  std::vector<unsigned char> block(65536);
  while (true) {
    if (cancel.load()) {
      ::close(fd);
      return std::unexpected(stopped);
    }
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      std::string error = os_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    EVP_DigestUpdate(sha.get(), block.data(), static_cast<std::size_t>(got));
    hashed += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  if (cancel.load()) return std::unexpected(stopped);
  // A receipt must describe the file exactly; one that changed while it was read does not.
  if (hashed != static_cast<std::uint64_t>(st.st_size)) {
    return std::unexpected("The saved file changed while it was being checked.");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &length);
  if (auto committed = std::move(*this).commit(); !committed) return std::unexpected(committed.error());
  return WrittenFile{to_hex(std::span<const std::uint8_t>(digest, length)), hashed};
}

std::expected<void, std::string> write_export(const fs::path& path, std::string_view bytes) {
  auto out = Output::for_export(path, true);
  if (!out) return std::unexpected(out.error());
  return write_and_commit(std::move(*out), bytes);
}

}  // namespace zarnu::files
