/*
 * Saves and restores the list of open tabs and decides which working copies can be reused. Saving
 * goes from Workspace through text to the vault; read takes the reverse path and leaves the checks
 * on the content to from_text. For reuse, warm records the source's stamp beside the copy, and
 * usable later compares it with a fresh one. live turns the tabs into the list of paths that sweep
 * passes on as those to spare.
 */
#include "workspace/workspace.hpp"

#include <sys/stat.h>

#include <system_error>

#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"
#include "vault/data_dir.hpp"
#include "vault/store.hpp"

namespace zarnu::workspace {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links; a missing path or a folder gives false.
bool regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Must give the same name that discard removes: "t.db" becomes "t.rows.parquet".
fs::path row_store(const fs::path& database) {
  return fs::path(database).replace_extension("rows.parquet");
}

}  // namespace

Workspace Workspace::make(std::vector<Tab> tabs, std::uint64_t active) {
  Workspace w;
  // Compared before the move below, which takes the tabs out of the parameter.
  if (active >= tabs.size()) active = 0;
  w.tabs = std::move(tabs);
  w.active = active;
  return w;
}

std::string text(const Workspace& workspace) {
  json::Writer w;
  write(w, workspace);
  return w.take();
}

std::expected<void, std::string> write(const fs::path& path, const Workspace& workspace) {
  const std::string plain = text(workspace);
  std::error_code ec;
  // A failure shows in the write below.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (auto ok = vault::write(path, PURPOSE, vault::as_bytes(plain)); !ok)
    return std::unexpected("could not save the workspace: " + ok.error());
  return {};
}

std::expected<Workspace, std::string> from_text(std::string_view plain) {
  auto read = json::read_text(plain, [](const json::Node& node) -> json::Result<Workspace> {
    Workspace w;
    ZARNU_PROPAGATE(decode(node, w));
    return w;
  });
  ZARNU_PROPAGATE(read);
  if (read->format != FORMAT) return std::unexpected("not a workspace file");
  // The bound is written out, so raising VERSION means raising it too; otherwise the program would
  // refuse files it has just written.
  if (read->version >= 2) return std::unexpected("written by a newer version");
  if (read->tabs.empty()) return std::unexpected("no tabs");
  return std::move(*read);
}

std::optional<Workspace> read(const fs::path& path) {
  auto stored = vault::read_or_legacy(path, PURPOSE, READ_CAP);
  if (!stored) return std::nullopt;
  // Sealing comes before parsing, so an old file is sealed even if its content is then rejected.
  // If sealing fails, nothing is restored.
  if (stored->legacy && !vault::write(path, PURPOSE, stored->bytes)) return std::nullopt;
  auto read = from_text(std::string_view(reinterpret_cast<const char*>(stored->bytes.data()), stored->bytes.size()));
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<Stamp> stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Stamp s;
  s.bytes = static_cast<std::uint64_t>(st.st_size);
  // A negative time would wrap round to a huge unsigned number, so it stays 0. Otherwise 2 s and 5
  // ns give 2,000,000,005.
  if (st.st_mtim.tv_sec >= 0)
    s.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return s;
}

std::optional<Warm> warm(const fs::path& database, const fs::path& source) {
  auto s = stamp(source);
  if (!s) return std::nullopt;
  // The writer replaces bytes that are not UTF-8.
  return Warm{database.string(), s->bytes, s->modified};
}

// Ownership is settled before the files are examined, and the costlier trial opening comes after
// the plain checks.
bool usable(const Env& env, const Warm& w, const fs::path& source) {
  const fs::path db = w.db;
  const fs::path rows = row_store(db);
  if (!env.owned(db) || !env.owned(rows)) return false;
  if (!regular(db) || !regular(rows)) return false;
  // The connection serves only as a test and goes out of scope with this block.
  if (env.data_dir) {
    auto con = engine::open_db(env, db);
    if (!con) return false;
  }
  if (env.encrypted() && !engine::sealed_parquet(rows)) return false;
  // Stamped last, so a change to the source during the checks above still counts. A source that
  // cannot be stamped makes the copy unusable.
  auto now = stamp(source);
  return now && now->bytes == w.bytes && now->modified == w.modified;
}

std::vector<fs::path> live(const Env& env, const Workspace& workspace) {
  std::vector<fs::path> keep;
  const bool tested = env.data_dir.has_value();
  for (const auto& tab : workspace.tabs) {
    const fs::path source = tab.session.source.path;
    // Without a data folder a remembered copy is kept untested. With one, a copy that fails usable
    // is left off the list, though its source is still added.
    if (tab.warm && (!tested || usable(env, *tab.warm, source))) keep.emplace_back(tab.warm->db);
    keep.push_back(source);
  }
  return keep;
}

std::uint64_t sweep(const Env& env, const fs::path& folder, const std::vector<fs::path>& keep,
                    std::chrono::nanoseconds min_age) {
  auto own = env.session();
  if (!own || !env.work) return 0;
  // Compared component by component, so a trailing or doubled separator makes no difference.
  auto norm = [](fs::path p) {
    p = p.lexically_normal();
    // Normalizing "/a//b/" leaves "/a/b/", which has no file name; its parent path is "/a/b".
    // Symbolic links are not resolved.
    return p.has_filename() ? p : p.parent_path();
  };
  // The folder serves only as a check and is not passed on; env.work knows what to sweep.
  if (norm(folder) != norm(*own)) return 0;
  return env.work->sweep(keep, min_age);
}

// The fields come from each type's members tuple for writing and reading alike, so a new field is
// added there and not in these overloads.
void write(json::Writer& w, const Warm& v) {
  session::write_members(w, v);
}
void write(json::Writer& w, const Tab& v) {
  session::write_members(w, v);
}
void write(json::Writer& w, const Workspace& v) {
  session::write_members(w, v);
}
json::Status decode(const json::Node& n, Warm& out) {
  return session::read_members(n, out);
}
json::Status decode(const json::Node& n, Tab& out) {
  return session::read_members(n, out);
}
// from_text checks format, version and the presence of tabs after this has filled the value.
json::Status decode(const json::Node& n, Workspace& out) {
  return session::read_members(n, out);
}

}  // namespace zarnu::workspace
