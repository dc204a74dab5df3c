// Saving the view back over the file the tab was opened from, after the user agreed, keeping the file as it was
// beside it the first time. Only what can be written back faithfully is saved over: plain comma- or
// tab-separated text whose separator stays, no masks, and a source still as the tab last knew it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/tabs.hpp"
#include "engine/source_identity.hpp"
#include "engine/source_mark.hpp"
#include "exports/copy_output.hpp"
#include "exports/save_over.hpp"
#include "files/fd.hpp"
#include "redact/in_force.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

namespace fs = std::filesystem;

std::string name_of(const fs::path& path) {
  return file_name(path).value_or("");
}

bool taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first line of a file, up to its first line feed; none when it cannot be read.
std::optional<std::string> first_line(const fs::path& path) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string line;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return line;
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    const std::size_t end = got.find('\n');
    line.append(got.substr(0, end));
    if (end != std::string_view::npos) return line;
  }
}

struct Checked {
  fs::path source;
  engine::Connection con;
  std::vector<std::string> cols;
  state::View view;
};

// Steps before anything is asked or written, under the tabs mutex.
std::expected<Checked, Failure> checked(AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
  if (!tab.source) return std::unexpected(replies::open_first());
  const fs::path source = *tab.source;
  const std::string ext = exports::lower_extension(source);
  const bool text = ext == "csv" || ext == "tsv" || ext == "tab";
  if (!text || tab.workbook_origin || st.tabs.env.owned(source))
    return std::unexpected(refused(name_of(tab.workbook_origin ? tab.workbook_origin->first : source) +
                                   " cannot be saved over in place. Use Save as to write a new file."));
  if (!separator_kept(source))
    return std::unexpected(refused(name_of(source) +
                                   " separates values with something other than commas, so saving over it would "
                                   "change its layout. Use Save as to write a new file."));
  state::View view = tab.timeline.view();
  if (!redact::masks_in_force(view, redact::locked_by_policy(tab.headers)).empty())
    return std::unexpected(refused(
        "Masked columns would be saved into the original for good. Use Save as to write the masked copy to a new "
        "file."));
  // Written over, changes made to the file by anything else since would be lost with no copy of them.
  if (!tab.source_identity || engine::source_identity(source) != tab.source_identity)
    return std::unexpected(refused(name_of(source) +
                                   " changed on disk after it was opened, so saving over it would lose those changes. "
                                   "Use Save as to write a new file."));
  auto con = shared(tab);
  if (!con) return std::unexpected(replies::worded(con.error()));
  return Checked{source, std::move(*con), tab.headers, std::move(view)};
}

}  // namespace

fs::path original_beside(const fs::path& source) {
  const std::string ext = source.extension().native();
  return source.parent_path() / (source.stem().native() + " (original)" + ext);
}

bool separator_kept(const fs::path& source) {
  auto line = first_line(source);
  if (!line) return false;
  auto count = [&](char c) { return static_cast<std::size_t>(std::count(line->begin(), line->end(), c)); };
  const std::string ext = exports::lower_extension(source);
  if (ext == "tsv" || ext == "tab") return count('\t') >= std::max(count(','), count(';'));
  return count(',') >= std::max({count(';'), count('|'), count('\t')});
}

Result<std::optional<replies::SavedOut>> save_in_place(AppState& st, const ConfirmSave& confirm) {
  auto job = checked(st);
  ZARNU_PROPAGATE(job);
  const fs::path& source = job->source;
  const fs::path copy = original_beside(source);
  auto agreed = confirm(source, taken(copy) ? std::nullopt : std::optional<fs::path>(copy));
  if (!agreed) return std::unexpected(refused(std::move(agreed.error())));
  if (!*agreed) return std::optional<replies::SavedOut>{};

  std::optional<std::string> backup;
  if (!taken(copy)) {
    if (auto kept = exports::keep_copy(source, copy); !kept)
      return std::unexpected(
          other_failure("Could not keep a copy of the original first, so nothing was saved. " + kept.error()));
    backup = replies::path_str(copy);
  }

  CancelScope scope(st.cancels, "export", job->con);
  auto saved = exports::save_over(job->con, job->cols, job->view, source, *scope.flag());
  scope.finish();
  if (!saved) {
    if (saved.error().stage == exports::SaveFailure::Stage::replace)
      return std::unexpected(
          other_failure("The file could not be replaced, so it is unchanged. " + saved.error().failure.text));
    return std::unexpected(std::move(saved.error().failure));
  }

  {
    std::lock_guard lock(st.mutex);
    for (Tab& tab : st.tabs.tabs) {
      if (!tab.source || *tab.source != source) continue;
      tab.source_mark = engine::source_mark(source);
      tab.source_identity = engine::source_identity(source);
      break;
    }
  }
  return replies::SavedOut{replies::path_str(source), std::move(backup)};
}

}  // namespace zarnu::commands
