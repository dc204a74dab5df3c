/*
 * Keeps the sets of granted paths and checks a path against them before it is read, written or
 * used as a folder. A check first brings the path to its canonical or normalized form, then locks
 * the table and looks for an exact match or, for files, a granted parent folder. The first lock
 * loads the stored read grants; grant_read writes the whole read set back through the vault. The
 * mutex is not recursive, so code holding a Locked must not call a function here that locks the
 * same table.
 */
#include "access/grants.hpp"

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "files/local_path.hpp"
#include "files/os_error.hpp"
#include "files/work_dir.hpp"
#include "json/json.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "vault/data_dir.hpp"
#include "vault/store.hpp"

namespace zarnu::access {

namespace {

constexpr const char* not_picked = "Open the original file with the file picker first.";
constexpr const char* not_saved_as = "Choose where to save this file using Save As.";
constexpr const char* not_folder_picked = "Choose the folder with the folder picker first.";
constexpr const char* private_output = "Choose an output outside Zarnu's private storage.";

json::Result<std::vector<std::string>> read_grants_record(const json::Node& node) {
  if (!node.is_object()) return std::unexpected(json::invalid_type(node, "struct FileGrants"));
  std::vector<std::string> reads;
  const json::Field fields[] = {json::required("reads", reads)};
  ZARNU_PROPAGATE(json::read_fields(node, fields));
  return reads;
}

std::expected<std::string, std::string> grants_text(const PathSet& reads) {
  json::Writer w;
  w.begin_object().key("reads").begin_array();
  for (const auto& path : reads) {
    // The writer would put U+FFFD in place of such bytes, and the stored grant would name another file.
    if (!text::valid_utf8(path.native()))
      return std::unexpected("The file's path " + text::lossy_utf8(path.native()) +
                             " is not valid UTF-8, so its grant cannot be stored.");
    w.string(path.native());
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace

PathSet load_reads(const fs::path& file) {
  auto text = vault::read_owned_text(file, grants_label, grants_cap);
  if (!text) return {};
  auto reads = json::read_text(*text, read_grants_record);
  if (!reads) return {};
  // Building the set merges spellings that differ only in separators: "/a//b" and "/a/b" become
  // one entry.
  return PathSet(reads->begin(), reads->end());
}

GrantTable::Locked GrantTable::lock() {
  Locked held(*this);
  // Tested under the mutex that `held` took. The flag is set before loading, so a failed load is
  // not tried again, and a data folder registered after the first lock is not picked up.
  if (!loaded_) {
    loaded_ = true;
    if (!fixed_) {
      if (auto data = data_dir()) file_ = *data / grants_name;
    }
    if (file_) grants_.reads = load_reads(*file_);
  }
  return held;
}

Done grant_read(const fs::path& path, GrantTable& table) {
  ZARNU_PROPAGATE(files::local_path(path));
  auto resolved = canonical_path(path);
  ZARNU_PROPAGATE(resolved);
  // Held across the write, so that every stored file holds every grant made so far.
  auto grants = table.lock();
  grants->reads.insert(*resolved);
  // Without a grants file this is success, and the grant lasts for this run only.
  if (!grants.file()) return {};
  std::error_code ec;
  fs::create_directories(grants.file()->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto text = grants_text(grants->reads);
  ZARNU_PROPAGATE(text);
  // Only a view of `text`, which must stay alive until the vault has written it.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  return vault::write(*grants.file(), grants_label, bytes);
}

Done read(const fs::path& path, GrantTable& table) {
  ZARNU_PROPAGATE(files::local_path(path));
  if (files::owned(path)) return {};
  auto resolved = canonical_local(path);
  ZARNU_PROPAGATE(resolved);
  auto grants = table.lock();
  // Both sets hold canonical paths, so a link to a granted file passes. With "/a/b" in read_dirs,
  // "/a/b/c.pdf" passes but "/a/b/d/e.pdf" does not.
  if (grants->reads.contains(*resolved) || grants->read_dirs.contains(resolved->parent_path())) return {};
  return std::unexpected(not_picked);
}

Done write(const fs::path& path, GrantTable& table) {
  auto out = normalized(path);
  ZARNU_PROPAGATE(out);
  // Tested before the sets, so no grant can open private storage for writing.
  if (is_private(*out)) return std::unexpected(private_output);
  auto grants = table.lock();
  if (grants->writes.contains(*out) || grants->write_dirs.contains(out->parent_path())) return {};
  return std::unexpected(not_saved_as);
}

Done directory(const fs::path& path, bool for_writing, GrantTable& table) {
  auto folder = canonical_local(path);
  ZARNU_PROPAGATE(folder);
  if (for_writing && is_private(*folder)) return std::unexpected(private_output);
  auto grants = table.lock();
  // Refers into the table, so it may be used only while `grants` holds the lock.
  const PathSet& granted = for_writing ? grants->write_dirs : grants->read_dirs;
  if (granted.contains(*folder)) return {};
  return std::unexpected(not_folder_picked);
}

void grant_write(const fs::path& normalized_path, GrantTable& table) {
  // The temporary Locked lives to the end of this statement, so the insertion happens under the
  // lock.
  table.lock()->writes.insert(normalized_path);
}

void grant_folder(const fs::path& canonical_folder, bool for_writing, GrantTable& table) {
  auto grants = table.lock();
  (for_writing ? grants->write_dirs : grants->read_dirs).insert(canonical_folder);
}

}  // namespace zarnu::access
