/*
 * Shows the desktop's dialogs and turns the user's choices into grants in the process's table. The
 * pickers and the overwrite question share one pattern: ask, stop on an error or a cancel, bring
 * the path into the form the checks look up, grant it, then answer. Each grant takes and releases
 * the table's lock by itself.
 */
#include "access/pickers.hpp"

#include <system_error>
#include <vector>

#include "access/grants.hpp"
#include "access/paths.hpp"
#include "files/local_path.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::access {

namespace {

// A path as the interface receives it: as the dialog gave it, with bytes that are not UTF-8 replaced.
std::string as_text(const std::string& path) {
  return text::lossy_utf8(path);
}

std::string name_text(const fs::path& path) {
  auto name = file_name(path);
  return name ? text::lossy_utf8(name->native()) : std::string();
}

}  // namespace

FileDialog builder(commands::Dialogs& dialogs, const Options& options) {
  FileDialog d{dialogs, options.title.value_or(""), std::nullopt, {}};
  if (options.default_path) {
    fs::path proposed(*options.default_path);
    fs::path start;
    fs::path folder = folder_of(proposed);
    std::error_code ec;
    // The folder is looked up on disk only after it passed as local; the error code keeps a failed
    // lookup from throwing, and `start` then stays empty.
    if (!folder.empty() && files::local_path(folder) && fs::is_directory(folder, ec)) start = folder;
    auto name = file_name(proposed);
    // With an existing folder "/docs", "/docs/a.pdf" is proposed whole; if "/docs" is missing,
    // only "a.pdf" is. "/docs/.." has no file name, so it gives "/docs/".
    if (!start.empty() && name)
      d.default_path = (start / *name).native();
    else if (!start.empty())
      d.default_path = (start / "").native();
    else if (name)
      d.default_path = name->native();
  }
  for (const auto& f : options.filters) d.filters.push_back({f.name, f.extensions});
  return d;
}

std::expected<nlohmann::ordered_json, std::string> pick_open(const Options& options, commands::Dialogs& dialogs) {
  FileDialog d = builder(dialogs, options);
  // The shape of the answer follows this flag, not the number picked: one file picked with
  // `multiple` set is still answered as a list of one.
  const bool several = options.multiple && !options.directory;
  auto picked = d.dialogs.open({d.title, d.default_path, d.filters, several, options.directory});
  ZARNU_PROPAGATE(picked);
  // An empty optional inside a successful result means the user cancelled, which is not an error.
  if (!*picked) return nullptr;
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& item : **picked) {
    fs::path path(item);
    ZARNU_PROPAGATE(files::local_path(path));
    if (options.directory) {
      auto folder = canonical_path(path);
      ZARNU_PROPAGATE(folder);
      // The canonical form is stored because directory() resolves its path before looking it up.
      // An absent `access` compares unequal to "write" and so grants reading.
      grant_folder(*folder, options.access == "write");
    } else if (auto granted = grant_read(path); !granted) {
      return std::unexpected(granted.error());
    }
    answer.push_back(as_text(item));
  }
  if (several) return answer;
  if (answer.empty()) return nullptr;
  return answer.front();
}

std::expected<nlohmann::ordered_json, std::string> pick_save(const Options& options, commands::Dialogs& dialogs) {
  FileDialog d = builder(dialogs, options);
  auto chosen = d.dialogs.save({d.title, d.default_path, d.filters});
  ZARNU_PROPAGATE(chosen);
  if (!*chosen) return nullptr;
  fs::path path(**chosen);
  auto out = normalized(path);
  ZARNU_PROPAGATE(out);
  grant_write(*out);
  // With the grant in place, this still refuses an output in private storage.
  ZARNU_PROPAGATE(write(path));
  return as_text(**chosen);
}

std::expected<bool, std::string> confirm_overwrite(commands::Dialogs& dialogs, const fs::path& destination,
                                                   const std::optional<fs::path>& copy) {
  if (write(destination)) return true;
  std::string message = "Save your changes into " + name_text(destination) + "?";
  if (copy) message += " A copy of the original is kept as " + name_text(*copy) + " in the same folder.";
  auto pressed = dialogs.message({"Save over the original?", message, {"Save", "Cancel"}});
  ZARNU_PROPAGATE(pressed);
  // A box closed without a button holds no label, which also compares unequal and counts as
  // declined. The text must stay the same as the button's label above.
  if (*pressed != "Save") return false;
  // The grant is made and its lock let go before the write check, which takes the same lock.
  auto out = normalized(destination);
  ZARNU_PROPAGATE(out);
  grant_write(*out);
  ZARNU_PROPAGATE(write(destination));
  return true;
}

}  // namespace zarnu::access
