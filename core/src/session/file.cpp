/*
 * Moves a SessionFile between memory and its sealed file. Saving and opening must name the same
 * PURPOSE to the vault, and opened text goes through from_text, which checks every tab before the
 * caller gets any.
 */
#include "session/file.hpp"

#include "text/propagate.hpp"
#include "vault/store.hpp"

namespace zarnu::session {

namespace {

// Adapts the decode overloads, which fill an argument, to a reader that returns its value, so a
// failed read hands back the error and no half-filled record.
template <class T>
json::Result<T> read_one(const json::Node& node) {
  T out;
  ZARNU_PROPAGATE(decode(node, out));
  return out;
}

}  // namespace

std::string file_text(const SessionFile& file) {
  json::Writer w(json::Layout::pretty);
  write(w, file);
  return w.take();
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, const SessionFile& file) {
  const std::string text = file_text(file);
  if (auto ok = vault::write(path, PURPOSE, vault::as_bytes(text)); !ok)
    return std::unexpected("could not save the session: " + ok.error());
  return {};
}

std::expected<SessionFile, std::string> from_text(std::string_view text) {
  // Failing here is not yet an error: a lone tab record lacks the required "tabs" key and is tried
  // below. Once this read succeeds, a refusal is final.
  if (auto file = json::read_text(text, read_one<SessionFile>)) {
    if (file->format != FORMAT) return std::unexpected("This is not a Zarnu session file.");
    if (file->version > FILE_VERSION) return std::unexpected(newer(file->version, FILE_VERSION));
    if (file->tabs.empty()) return std::unexpected("This session file has no files in it.");
    // One refused tab refuses the whole file.
    for (const auto& tab : file->tabs)
      if (auto refusal = validate(tab)) return std::unexpected(*refusal);
    return std::move(*file);
  }
  // An older build saved one tab's record alone.
  auto record = json::read_text(text, read_one<Session>);
  if (!record) return std::unexpected("that file is not a Zarnu session");
  if (auto refusal = validate(*record)) return std::unexpected(*refusal);
  // The defaults suit a lone record: active 0 names its only tab.
  SessionFile file;
  file.tabs.push_back(std::move(*record));
  return file;
}

std::expected<SessionFile, std::string> read_file(const std::filesystem::path& path) {
  auto stored = vault::read_or_legacy(path, PURPOSE, READ_CAP);
  if (!stored) return std::unexpected("could not open the session: " + stored.error().text);
  const std::string text(stored->bytes.begin(), stored->bytes.end());
  return from_text(text);
}

}  // namespace zarnu::session
