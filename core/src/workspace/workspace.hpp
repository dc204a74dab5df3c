#pragma once

// The workspace file: the tabs that were open, kept by the program itself in the data folder, so that the next
// start reopens them. Beside each tab's saved history it remembers the tab's working copy, which a later start
// reuses instead of loading the source again while the source is exactly as it was.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/env.hpp"
#include "session/session.hpp"

namespace zarnu::workspace {

inline constexpr std::string_view FORMAT = "zarnu-workspace";
inline constexpr std::uint32_t VERSION = 1;
inline constexpr std::string_view PURPOSE = "workspace";
inline constexpr std::uint64_t READ_CAP = 32ull * 1024 * 1024;

// A file's size and modification time in nanoseconds since 1970 (0 when there is none or it is earlier).
struct Stamp {
  std::uint64_t bytes = 0;
  std::uint64_t modified = 0;
  bool operator==(const Stamp&) const = default;
};

// A remembered working copy and the stamp of its source when it was remembered.
struct Warm {
  std::string db;
  std::uint64_t bytes = 0;
  std::uint64_t modified = 0;
  bool operator==(const Warm&) const = default;
  static constexpr auto members =
      std::make_tuple(session::member("db", &Warm::db), session::member("bytes", &Warm::bytes),
                      session::member("modified", &Warm::modified));
};

struct Tab {
  session::Session session;
  std::optional<Warm> warm;
  bool operator==(const Tab&) const = default;
  static constexpr auto members = std::make_tuple(session::member("session", &Tab::session),
                                                  session::member("warm", &Tab::warm, session::Presence::left_out));
};

struct Workspace {
  std::string format = std::string(FORMAT);
  std::uint32_t version = VERSION;
  std::vector<Tab> tabs;
  std::uint64_t active = 0;
  bool operator==(const Workspace&) const = default;
  static constexpr auto members =
      std::make_tuple(session::member("format", &Workspace::format), session::member("version", &Workspace::version),
                      session::member("tabs", &Workspace::tabs), session::member("active", &Workspace::active));

  // Active is kept only when it names one of the tabs, else 0.
  static Workspace make(std::vector<Tab> tabs, std::uint64_t active);
};

// The compact plaintext of the file.
std::string text(const Workspace& workspace);
// Seals and writes the file, making its folder first; "could not save the workspace: {}".
std::expected<void, std::string> write(const std::filesystem::path& path, const Workspace& workspace);
// The saved workspace, or none when the file is missing, unreadable, damaged, foreign, newer or empty. An older
// build's plaintext file is sealed in place first.
std::optional<Workspace> read(const std::filesystem::path& path);
// The same over plaintext, without touching any file, with the reason it is not a workspace to restore.
std::expected<Workspace, std::string> from_text(std::string_view text);

// The file's stamp, through symbolic links; none when it cannot be examined.
std::optional<Stamp> stamp(const std::filesystem::path& path);
// The working copy with its source's stamp now; none when the source cannot be stamped.
std::optional<Warm> warm(const std::filesystem::path& database, const std::filesystem::path& source);
// Whether the copy may be reopened for that source: both files ours and there, the database opening (with a
// data folder), the row store sealed when copies are encrypted, and the source's stamp unchanged.
bool usable(const Env& env, const Warm& warm, const std::filesystem::path& source);
// What the start-up sweep must keep for a restore: per tab its reusable database, then its source.
std::vector<std::filesystem::path> live(const Env& env, const Workspace& workspace);
// Sweeps other runs' abandoned sessions, sparing `keep`; only this run's working folder is accepted, any other
// folder frees nothing.
std::uint64_t sweep(const Env& env, const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keep,
                    std::chrono::nanoseconds min_age);

void write(json::Writer& w, const Warm& v);
void write(json::Writer& w, const Tab& v);
void write(json::Writer& w, const Workspace& v);
json::Status decode(const json::Node& n, Warm& out);
json::Status decode(const json::Node& n, Tab& out);
json::Status decode(const json::Node& n, Workspace& out);

}  // namespace zarnu::workspace
