/*
 * Writes a view back over its source file, and makes a plain byte copy of a file. save_over has
 * the engine write the export to a separate path while a follower digests it, then checks the
 * cancel flag and the size, carries over the permissions and commits last, so the earlier failures
 * return before the source is touched. keep_copy copies through the kernel where it can and by
 * read and write otherwise; both routes end in finish.
 */
#include "exports/save_over.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "exports/copy_output.hpp"
#include "files/fd.hpp"
#include "files/follow_digest.hpp"
#include "files/os_error.hpp"
#include "files/write_all.hpp"
#include "outputs/export_output.hpp"
#include "view/snapshot.hpp"

namespace zarnu::exports {

namespace {

SaveFailure in_writing(Failure failure) {
  return {SaveFailure::Stage::write, std::move(failure)};
}

// Picks the kind from the flag as it stands at the time of the call, so an error that follows a
// stop is reported as cancelled.
SaveFailure in_writing(std::string text, const std::atomic<bool>& cancel) {
  return in_writing(Failure{cancel.load() ? Failure::Kind::cancelled : Failure::Kind::other, std::move(text)});
}

// Closing comes first because close can report a write error that write did not; a copy that
// failed that way is not committed.
std::expected<void, std::string> finish(files::Output out, files::Fd& written) {
  if (written.close() != 0) return std::unexpected(files::os_error());
  return std::move(out).commit();
}

}  // namespace

std::expected<files::WrittenFile, SaveFailure> save_over(engine::Connection& con, std::span<const std::string> cols,
                                                         const state::View& view, const std::filesystem::path& source,
                                                         const std::atomic<bool>& cancel) {
  auto sql = view::export_sql(cols, view);
  if (!sql) return std::unexpected(in_writing(other_failure(std::move(sql.error()))));
  auto out = outputs::ExportOutput::for_saving_over(source);
  if (!out) return std::unexpected(in_writing(refused(std::move(out.error()))));
  const Format format = format_of(source) == Format::tsv ? Format::tsv : Format::csv;
  auto statement = copy_statement(con, *sql, out->write_path(), format, Cells::exact);
  if (!statement) return std::unexpected(in_writing(std::move(statement.error())));
  if (cancel.load()) return std::unexpected(in_writing(cancelled_failure()));
  files::DigestFollower follower(out->write_path(), cancel);
  auto ran = con.run(*statement);
  auto digest = follower.finish();
  if (!ran) return std::unexpected(in_writing(std::move(ran.error())));
  if (!digest) return std::unexpected(in_writing(std::move(digest.error()), cancel));
  // This is the last test that can stop the save; a flag set later no longer prevents the
  // replacement.
  if (cancel.load()) return std::unexpected(in_writing("The save was stopped before it finished.", cancel));
  std::error_code ec;
  // On an error file_size returns the largest value and sets ec, so a missing file fails here too.
  if (std::filesystem::file_size(out->write_path(), ec) != digest->size || ec)
    return std::unexpected(in_writing("The saved file changed while it was being checked.", cancel));
  // The replaced file keeps the permissions the user gave the original.
  struct stat before {};
  // The mask drops the file type bits, so 0100644 becomes 0644. The mode is set before the commit
  // so that the file arrives at the source with it; a failed stat or chmod does not stop the save.
  if (::stat(source.c_str(), &before) == 0) (void)::chmod(out->write_path().c_str(), before.st_mode & 07777);
  if (auto moved = std::move(*out).commit(); !moved)
    return std::unexpected(SaveFailure{SaveFailure::Stage::replace, other_failure(std::move(moved.error()))});
  return std::move(*digest);
}

std::expected<void, std::string> keep_copy(const std::filesystem::path& source, const std::filesystem::path& copy) {
  auto out = files::Output::staged(copy, false, files::Output::Access::user_default);
  if (!out) return std::unexpected(std::move(out.error()));
  files::Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) return std::unexpected(files::os_error());
  files::Fd to(::open(out->write_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!to.valid()) return std::unexpected(files::os_error());
  static constexpr std::size_t CHUNK = 1 << 20;
  // The kernel copies within the file system where it can (as cp does); a plain read and write otherwise.
  for (;;) {
    // Null offsets make the kernel move both descriptors' own positions, so after an error the
    // read loop below goes on from the last byte copied. Zero means the end of the source, also
    // for an empty one.
    const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 64 * CHUNK, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return finish(std::move(*out), to);
    if (n < 0) break;
  }
  std::string buffer(CHUNK, '\0');
  for (;;) {
    const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(files::os_error());
    if (n == 0) break;
    if (auto written = files::write_all(to.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        !written)
      return written;
  }
  return finish(std::move(*out), to);
}

}  // namespace zarnu::exports
